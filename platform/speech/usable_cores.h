#pragma once

namespace platform::speech {

// The cores this process may run on (its affinity), so that a restricted run starts no more
// decoders than it can use; one at least.
unsigned usableCores();

}  // namespace platform::speech

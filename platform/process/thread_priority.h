#pragma once

namespace platform {

// Lowers the calling thread's scheduling priority to the level of background work that must
// not compete with the main thread. Only the calling thread changes; a failure leaves it as it
// was.
void lowerThisThreadToUtilityPriority();

}  // namespace platform

#pragma once

namespace platform {

// Whether a server could not listen on 127.0.0.1 at `port` because another socket holds it.
// The probe binds the way a server does, with address reuse, so a listener (or a socket bound
// without reuse) counts while the lingering ends of closed connections do not. It never
// connects, and any other failure counts as free.
bool isLoopbackPortTaken(int port);

}  // namespace platform

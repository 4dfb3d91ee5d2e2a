#pragma once

// How many cores this process may compute on: the default of every thread count a run is given
// (the speech decoders, the recogniser's matrix products, the acoustic model's runtime), so that
// its pools start no more threads than there are cores to run them.
namespace platform {

// The cores this process may run on: its affinity mask, which taskset and cgroup cpusets narrow;
// one at least.
unsigned coresAllowed();

}  // namespace platform

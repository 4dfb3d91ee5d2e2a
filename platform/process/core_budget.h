#pragma once

// How many threads this process's computing may use. One budget for every pool (the speech
// decoders, the recogniser's matrix products, the acoustic model's runtime), so that pools do not
// add up to more threads than there are cores to run them.
namespace platform {

// The cores this process may run on: its affinity mask, which taskset and cgroup cpusets narrow;
// one at least.
unsigned coresAllowed();

// The budget set at start, or coresAllowed() when none was set.
unsigned coreBudget();

// Sets the budget for the rest of the run (0: back to coresAllowed()). Called once, before any
// pool starts; pools started earlier keep their size.
void setCoreBudget(unsigned threads);

}  // namespace platform

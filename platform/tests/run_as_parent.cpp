// Runs its arguments as a child with the blocking run and waits for it: a parent for tests to
// kill while its child runs.
#include <string>
#include <vector>

#include "platform/process/run_process.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    return platform::runProcess(argv[1], std::vector<std::string>(argv + 2, argv + argc)).status;
}

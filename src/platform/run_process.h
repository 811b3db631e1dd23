#pragma once

#include "support/result.h"

#include <string>
#include <vector>

namespace lumaro {

struct ProcessOutput {
    int exit_code = -1; // -1 when ended by a signal
    std::string out;
    std::string err;
};

// Runs a program from an argument vector (never through a shell) with empty standard
// input, collecting both output streams until it ends.
Result<ProcessOutput> run_and_capture(const std::vector<std::string>& argv);

} // namespace lumaro

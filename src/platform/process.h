// Runs a program without a shell: an argument vector, a standard-input text,
// the standard and error output captured as text, and a time-out after which
// the program (with everything it started) is killed and reaped.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tavro::platform {

struct ProcessResult {
    // Exit status; a program ended by a signal gives minus the signal number.
    int exit_status = 0;
    std::string out;
    std::string err;
    bool timed_out = false;
};

// Runs argv[0] (looked up on the search path unless it contains a slash) with
// the remaining words as its arguments. `input` is written to its standard
// input, which is then closed. Output is drained concurrently, so a program
// writing much output cannot block. When `timeout` seconds pass, the program
// is killed and the result says timed_out. Throws OsError when the program
// cannot be started (its text names the program).
ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input, double timeout);

// The shape of run_process, for components that let tests replace it.
using ProcessRunner = std::function<ProcessResult(const std::vector<std::string>& argv,
                                                  const std::string& input, double timeout)>;

// Whether `name` is found as an executable file on the search path.
bool program_on_path(const std::string& name);

}  // namespace tavro::platform

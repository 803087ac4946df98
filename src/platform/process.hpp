#pragma once

#include <string>
#include <vector>

#include "platform/result.hpp"

namespace platform {

struct ExitStatus {
    bool exited = false;  // false: ended by a signal
    int code = 0;         // exit code when `exited`, else the signal number

    bool succeeded() const { return exited && code == 0; }
};

struct CapturedOutput {
    std::string standard_output;
    ExitStatus status;
};

// Runs `program` (an absolute path, no search) with `arguments`, captures its
// standard output and waits for it. Standard error and input are inherited.
// Fails only when the program cannot be started, with the system's error text.
[[nodiscard]] Result<CapturedOutput> run_and_capture(const std::string& program,
                                                     const std::vector<std::string>& arguments);

// Runs `program` with every standard stream inherited and waits for it to end.
[[nodiscard]] Result<ExitStatus> run_and_wait(const std::string& program,
                                              const std::vector<std::string>& arguments);

// The same with the open file `standard_input` as the program's standard
// input; it reads from the file's current position, which it moves.
[[nodiscard]] Result<ExitStatus> run_and_wait(const std::string& program,
                                              const std::vector<std::string>& arguments, int standard_input);

// Starts `program` and lets it run on its own; nobody waits for it.
[[nodiscard]] Status start_detached(const std::string& program,
                                    const std::vector<std::string>& arguments);

}  // namespace platform

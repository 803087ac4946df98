#pragma once

// The program's entry: the choice between the headless and the windowed run.

#include <string>
#include <vector>

namespace app {

enum class RunMode { Headless, Windowed };

// Headless exactly when some argument, the program path included, is "--install".
RunMode choose_run_mode(const std::vector<std::string>& arguments);

// The program's entry: headless runs end the process with 0 or 1; the
// windowed run ends through the shell.
[[noreturn]] void run();

}  // namespace app

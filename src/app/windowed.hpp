#pragma once

namespace app {

// Sets up the shell, the page commands and the window, and runs the event
// loop. Returns the process exit status.
int run_windowed();

}  // namespace app

#pragma once

// The windowed run: the shell, the page commands and the event loop.

#include "engine/settings.hpp"

namespace app {

// Sets up the shell, the page commands and the window, and runs the event
// loop; the process then ends through the shell. Returns only after a fatal
// start-up failure, which it has reported, with the exit status 101.
int run_windowed(engine::InstallSettings settings);

}  // namespace app

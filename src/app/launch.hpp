#pragma once

// How a windowed run ends: opening the installed application, or closing.

#include "app/commands.hpp"

namespace app {

// Opens the installed bundle with the system's `open` tool (not waited for)
// and asks the application to exit with 0. Fails, leaving everything as it
// was, when no bundle is installed or the tool cannot be started.
CommandResult launch_studio(const CommandHost& host);

// Sets the cancellation flag and asks the application to exit with 0 without
// waiting for a running pipeline.
CommandResult close_setup(const CommandHost& host);

}  // namespace app

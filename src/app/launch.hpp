#pragma once

// How a windowed run ends: opening the installed application, or closing.

#include "app/commands.hpp"

namespace app {

// Opens the installed bundle with the system's `open` tool (not waited for)
// and asks the application to exit with 0: the bundle this window's last
// installation placed when it succeeded (it waits a few seconds for a
// running one to end), else the one find_installed_bundle finds. Fails,
// leaving everything as it was, when no bundle is installed or the tool
// cannot be started.
CommandResult launch_studio(const CommandHost& host);

// Sets the cancellation flag, gives a running pipeline a few seconds to stop
// and clear up what it half made (the partial download, tar and its staging
// folder), then asks the application to exit with 0, whether or not it has.
// The window's close button, the page's Close and a request from outside
// (SIGTERM, SIGINT, SIGHUP) all end the program this way.
CommandResult close_setup(const CommandHost& host);

}  // namespace app

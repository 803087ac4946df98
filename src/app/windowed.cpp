#include "app/windowed.hpp"

#include <cstdio>

namespace app {

// The window arrives with the web-view shell; until then a windowed start
// says so instead of pretending to run.
int run_windowed() {
    std::fputs("error while running Tessarine Studio Setup: this build has no window; use --install\n", stderr);
    return 101;
}

}  // namespace app

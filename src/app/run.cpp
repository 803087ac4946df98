#include "app/run.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "app/windowed.hpp"
#include "app/pipeline.hpp"
#include "platform/arguments.hpp"

namespace app {

RunMode choose_run_mode(const std::vector<std::string>& arguments) {
    bool headless = std::ranges::find(arguments, std::string("--install")) != arguments.end();
    return headless ? RunMode::Headless : RunMode::Windowed;
}

namespace {

[[noreturn]] void run_headless() {
    // Nothing sets this flag: a headless run is stopped only by ending the process.
    std::atomic<bool> never_cancelled{false};
    bool installed = app::run_install(nullptr, never_cancelled);
    std::fflush(stdout);
    std::exit(installed ? 0 : 1);
}

}  // namespace

void run() {
    if (choose_run_mode(platform::process_arguments()) == RunMode::Headless) run_headless();
    std::exit(run_windowed());
}

}  // namespace app

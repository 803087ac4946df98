#include "app/run.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "app/pipeline.hpp"
#include "app/windowed.hpp"
#include "platform/environment.hpp"

namespace app {

RunMode choose_run_mode(const std::vector<std::string>& arguments) {
    bool headless = std::ranges::find(arguments, std::string("--install")) != arguments.end();
    return headless ? RunMode::Headless : RunMode::Windowed;
}

namespace {

// The settings built into the program, with this user's folders: the only
// place where the environment is read.
engine::InstallSettings settings_for_this_process() {
    auto settings = engine::built_in_settings();
    settings.temporary_folder = platform::temporary_folder_from_environment();
    settings.home = platform::home_folder_from_environment();
    return settings;
}

[[noreturn]] void run_headless(const engine::InstallSettings& settings) {
    // Nothing sets this flag: a headless run is stopped only by ending the process.
    std::atomic<bool> never_cancelled{false};
    bool installed = run_install(nullptr, never_cancelled, settings);
    std::fflush(stdout);
    std::exit(installed ? 0 : 1);
}

}  // namespace

void run() {
    auto settings = settings_for_this_process();
    if (choose_run_mode(settings.arguments) == RunMode::Headless) run_headless(settings);
    std::exit(run_windowed(std::move(settings)));
}

}  // namespace app

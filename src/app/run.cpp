#include "app/run.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "app/pipeline.hpp"
#include "app/windowed.hpp"
#include "platform/environment.hpp"
#include "platform/pipe.hpp"
#include "platform/standard_streams.hpp"
#include "platform/termination.hpp"
#include "platform/system_proxy.hpp"

namespace app {

RunMode choose_run_mode(const std::vector<std::string>& arguments) {
    bool headless = std::ranges::find(arguments, std::string("--install")) != arguments.end();
    return headless ? RunMode::Headless : RunMode::Windowed;
}

namespace {

// The settings built into the program, with this user's folders and the
// system's proxy: the only place where the environment is read.
engine::InstallSettings settings_for_this_process() {
    auto settings = engine::built_in_settings();
    settings.temporary_folder = platform::temporary_folder_from_environment();
    settings.home = platform::home_folder_from_environment();
    settings.proxy = platform::system_proxy();
    return settings;
}

// Set by a request from outside to end the run (SIGTERM, SIGINT, SIGHUP),
// which then ends as a cancelled one would: the download or tar stopped,
// nothing half-made left behind, the older copy in place. It outlives the
// thread that answers the requests.
std::atomic<bool> stop_requested{false};

[[noreturn]] void run_headless(const engine::InstallSettings& settings) {
    // Without that thread the requests go unanswered, and the run goes on to its own end.
    (void)platform::answer_termination_requests([](int) { stop_requested.store(true); });
    bool installed = run_install(nullptr, stop_requested, settings).has_value();
    std::fflush(stdout);
    std::exit(installed ? 0 : 1);
}

}  // namespace

void run() {
    // Before anything opens a file, so that none takes a closed stream's number.
    platform::hold_standard_streams();
    // Then at once, so that no request from outside can end the program half-way.
    // Without it such a request ends the program as it ends any other; the
    // run itself is no worse for it, so it goes on.
    (void)platform::hold_termination_requests();
    // A reader of the progress lines that goes away must not end the run:
    // its records are lost, and the installation finishes or fails on its own.
    platform::ignore_broken_pipe_signal();
    // Nor may a file-size limit: the download's write then fails, and the run with it.
    platform::ignore_file_size_limit_signal();
    auto settings = settings_for_this_process();
    if (choose_run_mode(settings.arguments) == RunMode::Headless) run_headless(settings);
    std::exit(run_windowed(std::move(settings)));
}

}  // namespace app

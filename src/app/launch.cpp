#include "app/launch.hpp"

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "payload/placement.hpp"
#include "platform/process.hpp"

namespace app {

CommandResult launch_studio(const CommandHost& host) {
    auto settings = host.settings();
    auto bundle = payload::find_installed_bundle(settings.system_applications, settings.home);
    if (!bundle) return platform::failure(fmt::format("{} is not installed on this computer.", engine::PRODUCT_NAME));
    if (auto started = platform::start_detached(settings.tools.open, {bundle->string()}); !started) {
        return platform::failure(fmt::format("Could not start {}. {}", engine::PRODUCT_NAME, started.error()));
    }
    host.exit(0);
    return Json(nullptr);
}

namespace {

// A cancelled pipeline stops within a fraction of a second (the download and
// tar look at the flag between pieces); removing a large half-unpacked tree
// may take longer, and the window must not seem to hang meanwhile.
constexpr auto CLEAR_UP_LIMIT = std::chrono::seconds(5);
constexpr auto CLEAR_UP_POLL = std::chrono::milliseconds(10);

void await_pipeline_end(const CommandHost& host) {
    const auto& busy = *host.install_slot().busy;
    const auto deadline = std::chrono::steady_clock::now() + CLEAR_UP_LIMIT;
    while (busy.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(CLEAR_UP_POLL);
}

}  // namespace

CommandResult close_setup(const CommandHost& host) {
    host.cancel().flag->store(true);
    await_pipeline_end(host);
    host.exit(0);
    return Json(nullptr);
}

}  // namespace app

#include "app/launch.hpp"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "payload/placement.hpp"
#include "payload/unpack.hpp"
#include "platform/process.hpp"

namespace app {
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

// The bundle this window's installation placed, which may not be the one the
// lookup prefers: a user who may not write to the system's Applications
// folder gets the new copy in his own while an older one stays in the
// system's. Without a finished installation, the lookup's pick.
std::optional<std::filesystem::path> bundle_to_open(const CommandHost& host) {
    // NOTE: the done record reaches the page a moment before its worker
    // has kept the bundle and ended.
    await_pipeline_end(host);
    if (auto placed = host.install_slot().placed->get(); placed && payload::has_bundle_info(*placed)) return placed;
    auto settings = host.settings();
    return payload::find_installed_bundle(settings.system_applications, settings.home);
}

}  // namespace

CommandResult launch_studio(const CommandHost& host) {
    auto bundle = bundle_to_open(host);
    if (!bundle) return platform::failure(fmt::format("{} is not installed on this computer.", engine::PRODUCT_NAME));
    if (auto started = platform::start_detached(host.settings().tools.open, {bundle->string()}); !started) {
        return platform::failure(fmt::format("Could not start {}. {}", engine::PRODUCT_NAME, started.error()));
    }
    host.exit(0);
    return Json(nullptr);
}

CommandResult close_setup(const CommandHost& host) {
    host.cancel().flag->store(true);
    await_pipeline_end(host);
    host.exit(0);
    return Json(nullptr);
}

}  // namespace app

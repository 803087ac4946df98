#include "app/launch.hpp"

#include <fmt/format.h>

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

CommandResult close_setup(const CommandHost& host) {
    host.cancel().flag->store(true);
    host.exit(0);
    return Json(nullptr);
}

}  // namespace app

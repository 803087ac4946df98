/*
 * Answers the page's commands by name: handle_command picks the handler, and start_install,
 * cancel_install, launch_studio and close_setup share the host's cancellation flag and install
 * slot. start_install claims the slot's busy flag, clears the cancellation flag and the kept
 * bundle, then hands a worker to the blocking pool. The worker runs the pipeline, keeps any bundle
 * it placed, then frees the slot.
 */
#include "app/commands.hpp"

#include <fmt/format.h>

#include "app/launch.hpp"
#include "engine/release.hpp"
#include "shell/errors.hpp"

namespace app {

PlatformInfo platform_info(const engine::InstallSettings& settings) {
    PlatformInfo info;
    // The os name and autostart are fixed values here, not read from the settings.
    info.os = "darwin";
    info.arch = settings.machine_arch;
    info.label = engine::platform_label_for(settings.machine_arch);
    info.autostart = false;
    info.channel = engine::release_channel(settings.arguments);
    return info;
}

Json to_json(const PlatformInfo& info) {
    return Json{{"os", info.os},
                {"arch", info.arch},
                {"label", info.label},
                {"autostart", info.autostart},
                {"channel", info.channel}};
}

CommandResult start_install(const CommandHost& host) {
    auto busy = host.install_slot().busy;
    bool idle = false;
    // compare_exchange_strong sets busy to true only if it was false, in one atomic step, so of
    // two concurrent calls exactly one gets the slot.
    if (!busy->compare_exchange_strong(idle, true)) return platform::failure(INSTALL_ALREADY_RUNNING);

    // NOTE: cleared only once the slot is ours: a refused call must not undo a
    // cancellation the running pipeline has yet to see.
    auto flag = host.cancel().flag;
    flag->store(false);
    auto placed = host.install_slot().placed;
    placed->forget();
    // The worker holds its own copies of the shared pointers, so the flag, the busy flag and the
    // kept bundle stay alive for as long as it runs.
    auto worker = [pipeline = host.pipeline(), page = host.page(), flag, busy, placed] {
        struct FreeSlot {
            std::shared_ptr<std::atomic<bool>> busy;
            // Runs on every return from the worker, after any bundle has been kept.
            ~FreeSlot() { busy->store(false); }
        } free_slot{busy};
        // The outcome reaches the page as the final progress record; the
        // bundle is kept before the slot is free, which `launch_studio` awaits.
        if (auto bundle = pipeline(page, *flag)) placed->keep(std::move(*bundle));
    };
    // A worker that was never started cannot free the slot itself, so busy is reset here.
    if (auto started = host.run_blocking(std::move(worker)); !started) {
        busy->store(false);
        return platform::failure(fmt::format("Could not start the installation. {}", started.error()));
    }
    return Json(nullptr);
}

CommandResult cancel_install(const CommandHost& host) {
    // Set even when no worker runs; the next start_install clears it once it holds the slot.
    host.cancel().flag->store(true);
    return Json(nullptr);
}

CommandResult set_autostart(const Json& args) {
    // A missing or non-boolean "enabled" comes back as the error; any valid value answers null.
    TRY(shell::bool_argument("set_autostart", args, "enabled"));
    return Json(nullptr);
}

// Names are compared in order and the first match answers.
std::optional<CommandResult> handle_command(std::string_view command, const Json& args, const CommandHost& host) {
    if (command == "platform_info") return to_json(platform_info(host.settings()));
    if (command == "start_install") return start_install(host);
    if (command == "cancel_install") return cancel_install(host);
    if (command == "set_autostart") return set_autostart(args);
    if (command == "launch_studio") return launch_studio(host);
    if (command == "close_setup") return close_setup(host);
    return std::nullopt;
}

}  // namespace app

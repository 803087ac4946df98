#pragma once

// The page commands: `platform_info`, `start_install`, `cancel_install`,
// `set_autostart`, `launch_studio` and `close_setup`.

#include <atomic>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/cancel.hpp"
#include "engine/progress.hpp"
#include "engine/settings.hpp"
#include "platform/result.hpp"

namespace app {

using Json = nlohmann::ordered_json;
using CommandResult = platform::Result<Json>;

inline constexpr const char* INSTALL_ALREADY_RUNNING = "An installation is already running.";

// One installation run; the shipped program runs `run_install`. Result: the
// bundle it placed, once the done record has been sent.
using Pipeline = std::function<std::optional<std::filesystem::path>(const engine::ProgressSink& page,
                                                                    const std::atomic<bool>& cancel)>;

// What the commands take from the running application. The shell's
// application handle provides it in the windowed run.
class CommandHost {
public:
    virtual ~CommandHost() = default;

    virtual const Cancel& cancel() const = 0;
    virtual const InstallSlot& install_slot() const = 0;
    // A clone of the application handle as the pipeline's page sink.
    virtual engine::ProgressSink page() const = 0;
    // Starts `work` on the pool of threads for blocking work without waiting.
    [[nodiscard]] virtual platform::Status run_blocking(std::function<void()> work) const = 0;
    // Asks the application to end with `status`.
    virtual void exit(int status) const = 0;
    virtual Pipeline pipeline() const = 0;
    virtual engine::InstallSettings settings() const = 0;
};

struct PlatformInfo {
    std::string os;
    std::string arch;
    std::string label;
    bool autostart = false;
    std::string channel;
};

// "arch" and "label" follow the architecture the settings hold: no probe runs here.
PlatformInfo platform_info(const engine::InstallSettings& settings);

// {"os","arch","label","autostart","channel"} in that order.
Json to_json(const PlatformInfo& info);

// Clears the flag and starts a pipeline worker that sends every record to
// the page; answers null at once. Refused while an earlier worker still runs.
// The bundle a successful run placed is kept for `launch_studio`; a new run
// forgets the one an earlier run placed.
CommandResult start_install(const CommandHost& host);

CommandResult cancel_install(const CommandHost& host);

// This build has no start-at-sign-in support: the argument is checked, then ignored.
CommandResult set_autostart(const Json& args);

// Answers the call named `command`; nothing when no command has that name.
std::optional<CommandResult> handle_command(std::string_view command, const Json& args, const CommandHost& host);

}  // namespace app

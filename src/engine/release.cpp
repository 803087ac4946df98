/*
 * Finds the release channel in the process arguments and builds the platform key, the label and
 * the manifest's address from the machine architecture.
 */
#include "engine/release.hpp"

#include <fmt/format.h>

namespace engine {
std::string release_channel(const std::vector<std::string>& arguments) {
    // Starting at 1 skips the program path, and stopping before the last argument ignores a
    // trailing "--channel" with no value; for example, {"app", "--channel", "beta"} gives "beta".
    for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "--channel") return arguments[i + 1];
    }
    return "stable";
}

std::string platform_key_for(std::string_view arch) { return fmt::format("darwin-{}", arch); }

std::string platform_label_for(std::string_view arch) {
    return arch == "aarch64" ? "Mac · Apple Silicon" : "Mac · Intel";
}

std::string manifest_url(const InstallSettings& settings) {
    return fmt::format("{}/{}/darwin/{}/latest.json", settings.release_server_base,
                       release_channel(settings.arguments), settings.machine_arch);
}

}  // namespace engine

#include "engine/release.hpp"

#include <fmt/format.h>

#include "platform/process.hpp"
#include "platform/text.hpp"
#include "platform/utf8.hpp"

namespace engine {
std::string release_channel(const std::vector<std::string>& arguments) {
    for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "--channel") return arguments[i + 1];
    }
    return "stable";
}

std::string machine_arch(const std::string& sysctl_path) {
    auto probe = platform::run_and_capture(sysctl_path, {"-n", "hw.optional.arm64"});
    if (!probe) return "x86_64";
    auto text = platform::decode_utf8_lossy(probe->standard_output);
    return platform::trim(text) == "1" ? "aarch64" : "x86_64";
}

std::string platform_key_for(std::string_view arch) { return fmt::format("darwin-{}", arch); }

std::string platform_key(const std::string& sysctl_path) { return platform_key_for(machine_arch(sysctl_path)); }

std::string platform_label(const std::string& sysctl_path) {
    return machine_arch(sysctl_path) == "aarch64" ? "Mac · Apple Silicon" : "Mac · Intel";
}

std::string manifest_url(const InstallSettings& settings) {
    return fmt::format("{}/{}/darwin/{}/latest.json", settings.release_server_base,
                       release_channel(settings.arguments), machine_arch(settings.tools.sysctl));
}

}  // namespace engine

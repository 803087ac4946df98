#include "engine/settings.hpp"

#include "build_settings.hpp"
#include "platform/arguments.hpp"

namespace engine {

InstallSettings built_in_settings() {
    InstallSettings settings;
    settings.release_server_base = build::release_server_base;
    settings.public_key = build::public_key;
    settings.ca_bundle = build::ca_bundle;
    settings.arguments = platform::process_arguments();
    return settings;
}

platform::HttpOptions request_options(const InstallSettings& settings) {
    platform::HttpOptions options;
    options.user_agent = USER_AGENT;
    options.connect_timeout = settings.timeouts.connect;
    options.ca_bundle = settings.ca_bundle;
    return options;
}

}  // namespace engine

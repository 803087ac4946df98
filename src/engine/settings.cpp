#include "engine/settings.hpp"

#include "build_settings.hpp"
#include "platform/arguments.hpp"
#include "platform/machine_arch.hpp"

namespace engine {

InstallSettings built_in_settings() {
    InstallSettings settings;
    settings.release_server_base = build::release_server_base;
    settings.public_key = build::public_key;
    settings.ca_bundle = build::ca_bundle;
    settings.arguments = platform::process_arguments();
    settings.machine_arch = platform::probe_machine_arch(settings.tools.sysctl);
    return settings;
}

}  // namespace engine

/*
 * Assembles the shipped InstallSettings from the values fixed into the build, then adds the
 * process arguments and the architecture probed with the configured sysctl tool.
 */
#include "engine/settings.hpp"

#include "build_settings.hpp"
#include "platform/arguments.hpp"
#include "platform/machine_arch.hpp"

namespace engine {

InstallSettings built_in_settings() {
    InstallSettings settings;
    settings.release_server_base = build::release_server_base;
    settings.public_keys.assign(build::public_keys.begin(), build::public_keys.end());
    settings.retired_key_ids.assign(build::retired_key_ids.begin(), build::retired_key_ids.end());
    settings.manifest_signatures =
        build::manifest_signatures_required ? ManifestSignatures::required : ManifestSignatures::off;
    settings.build_time = build::build_time;
    settings.ca_bundle = build::ca_bundle;
    settings.arguments = platform::process_arguments();
    // This runs last so that it uses the default sysctl path already held in `settings.tools`; the
    // architecture is asked of the system only here.
    settings.machine_arch = platform::probe_machine_arch(settings.tools.sysctl);
    return settings;
}

}  // namespace engine

#pragma once

#include <cstdint>
#include <string_view>

#include "engine/manifest.hpp"
#include "engine/settings.hpp"
#include "payload/archive_keys.hpp"
#include "payload/manifest_signatures.hpp"
#include "payload/release_binding.hpp"
#include "platform/result.hpp"

// latest.json as this build reads it: the manifest as it stands, or, in a
// build that requires signed release information, only the manifest inside
// its signed envelope, and only once a signature over it has passed.
namespace payload {

struct ReleaseInformation {
    engine::Manifest manifest;
    // The keys the archive may be signed by.
    ArchiveKeys archive_keys;
    // How much of the release the archive's signed comment must name.
    BindingFields binding = BindingFields::where_named;
    // The signatures of the release information that passed (none when it
    // is read unsigned).
    std::vector<ManifestSigner> signers;
};

// Reads the response body of the manifest request. `started_at` is the
// moment the run started, in Unix seconds. Failures are the whole message
// of the run's end, e.g. "The release server sent something unreadable.
// Failed to read JSON: missing field `version` at line 1 column 2" or
// "The release information from the server is not signed, so nothing was
// installed." (see manifest_signatures.hpp for the others).
[[nodiscard]] platform::Result<ReleaseInformation> read_release_information(std::string_view body,
                                                                            const engine::InstallSettings& settings,
                                                                            std::int64_t started_at);

}  // namespace payload

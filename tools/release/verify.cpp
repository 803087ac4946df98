#include "release/verify.hpp"

#include <fmt/format.h>

#include "engine/manifest.hpp"
#include "engine/release.hpp"
#include "payload/release_check.hpp"
#include "release/files.hpp"
#include "release/publish.hpp"

namespace release {

namespace fs = std::filesystem;
using platform::failure;
using platform::Result;

Result<VerifiedRelease> verify_release(const VerifyRequest& request) {
    auto text = TRY(read_text(request.manifest));
    auto manifest = engine::read_manifest(text);
    if (!manifest) return failure(fmt::format("latest.json is unreadable: {}", manifest.error()));

    VerifiedRelease release;
    release.version = manifest->version;
    release.platform_key = engine::platform_key_for(request.arch);
    auto entry = manifest->platforms.find(release.platform_key);
    if (entry == manifest->platforms.end()) {
        return failure(fmt::format("latest.json has no entry for {}", release.platform_key));
    }

    if (request.archive) {
        release.archive = *request.archive;
    } else {
        auto name = TRY(archive_name_for(entry->second.url));
        release.archive = request.manifest.parent_path() / name;
    }
    std::error_code error;
    release.archive_bytes = fs::file_size(release.archive, error);
    if (error) return failure(fmt::format("could not read {}: {}", release.archive.string(), error.message()));
    if (manifest->setup.download_bytes != 0 && manifest->setup.download_bytes != release.archive_bytes) {
        return failure(fmt::format("download_bytes says {} but the archive has {} bytes",
                                   manifest->setup.download_bytes, release.archive_bytes));
    }

    auto checked = payload::check_release(release.archive, entry->second.signature, request.public_key_text,
                                          {release.version, release.platform_key});
    if (!checked) {
        const bool bound_elsewhere = checked.error().code() == payload::ReleaseRefusal::binding;
        return failure(fmt::format("the setup program would refuse the archive: {}{}", bound_elsewhere ? "it is " : "",
                                   checked.error()));
    }
    return release;
}

}  // namespace release

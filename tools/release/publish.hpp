#pragma once

// Publishing a release: the signed archive and its manifest entry.

#include <filesystem>
#include <string>

#include "engine/manifest.hpp"
#include "platform/result.hpp"
#include "release/manifest_signing.hpp"
#include "release/package.hpp"
#include "release/publish_progress.hpp"
#include "release/secret_key.hpp"

namespace release {

struct PublishRequest {
    std::filesystem::path bundle;        // ".../Tessarine Studio.app"
    std::string channel;                 // "stable"
    std::string version;                 // shown to users unchanged
    std::string arch;                    // "aarch64" or "x86_64"
    std::string url;                     // where users will download the archive from
    std::vector<StageDescription> stages;
    std::filesystem::path out;           // mirrors the release server's base folder
    std::string tar_program = "/usr/bin/tar";  // GNU tar or bsdtar
    std::uint64_t signed_at = 0;         // Unix seconds, the signatures' `timestamp:`
    // Whether latest.json carries its signed manifest, and for how long it is valid.
    bool sign_manifest = false;
    std::uint64_t valid_for_days = DEFAULT_VALID_DAYS;
};

struct PublishedRelease {
    std::filesystem::path folder;        // out/<channel>/darwin/<arch>
    std::filesystem::path archive;       // named by the URL's last segment
    std::filesystem::path signature_file;  // archive + ".minisig"
    std::filesystem::path manifest;      // latest.json
    engine::SetupHints setup;            // as written into latest.json
};

// The archive's file name: the name the setup program gives the file it
// downloads from `url` (payload::archive_name_from_url). The URL is refused
// unless that name is its last path segment as written, a plain name that
// the server serves under that same name: no query, no fragment, no percent
// escape or backslash, and no name the program would replace.
[[nodiscard]] platform::Result<std::string> archive_name_for(const std::string& url);

// Packs the bundle, signs the archive with each key (prehashed, trusted
// comment naming the file, version, platform and channel; the .minisig file
// and the entry's `signature` are the first key's, `signatures` the others')
// and writes latest.json with sizes measured from what was packed, signed by
// every key when `sign_manifest` is set, telling `progress` how far it got.
// Earlier files of the same name in the folder are replaced.
[[nodiscard]] platform::Result<PublishedRelease> publish_release(const PublishRequest& request,
                                                                 const std::vector<SecretKey>& keys,
                                                                 PublishProgress& progress);

}  // namespace release

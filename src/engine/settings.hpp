#pragma once

// Everything a run may be told from outside: folders, tools, limits and trust material.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/disk.hpp"
#include "engine/product.hpp"
#include "platform/gzip_decoder.hpp"
#include "platform/http.hpp"

namespace engine {

// The external tools the engine runs. The shipped program always uses the
// system paths; tests point them at stand-ins.
struct ToolPaths {
    // Asked once, by built_in_settings(), for `InstallSettings::machine_arch`.
    std::string sysctl = "/usr/sbin/sysctl";
    std::string df = "/bin/df";
    std::string tar = "/usr/bin/tar";
    std::string open = "/usr/bin/open";
};

struct NetworkTimeouts {
    std::chrono::milliseconds connect{30'000};
    // The manifest request and the length probe must each finish within this.
    std::chrono::milliseconds request_overall{30'000};
    // The download may take as long as it needs, but no single read may stall
    // longer than this, nor may it stay below the download's minimum rate
    // (1 KB/s) for this long.
    std::chrono::milliseconds download_read{120'000};
};

// Whether this build believes latest.json only when it is signed. Fixed at
// build time: a mode that checked a signature only when present would let
// whoever serves the file simply leave it out.
enum class ManifestSignatures { off, required };

// Everything an installation depends on besides the network and the disk.
// `built_in_settings()` gives the shipped values; tests build their own.
struct InstallSettings {
    std::string release_server_base;
    // Base64 texts of minisign public-key files. A signature is checked
    // against exactly the key whose id it carries.
    std::vector<std::string> public_keys;
    // Ids of keys refused by name (16 hex digits, as minisign prints them).
    std::vector<std::string> retired_key_ids;
    ManifestSignatures manifest_signatures = ManifestSignatures::off;
    // When this program was built, in Unix seconds: a clock more than a day
    // earlier is certainly wrong.
    std::int64_t build_time = 0;
    std::string ca_bundle;        // empty: the system's trust store
    std::vector<std::string> arguments;  // the process arguments, program path first
    ToolPaths tools;
    // This Mac's processor family, "aarch64" or "x86_64", as the release
    // addresses name it: the manifest's address, the platform key and the
    // Mac's label all follow it. It cannot change while the program runs, so
    // it is asked of the system once per process.
    std::string machine_arch = "x86_64";
    // The proxy the system wants requests to take, which the program's entry
    // reads once; by default none.
    platform::HttpProxy proxy;
    // The gzip decoder that feeds tar: the fastest this build carries.
    platform::InflaterKind inflater = platform::built_inflaters().front();
    std::filesystem::path system_applications = "/Applications";
    // This user's folders, which the program's entry reads from the
    // environment once: the temporary folder holds the working folder, and
    // `home`/Applications is where the bundle goes when `system_applications`
    // is not writable (empty: no home folder is known).
    std::filesystem::path temporary_folder;
    std::filesystem::path home;
    NetworkTimeouts timeouts;
    // The most a download of unknown length may write: the disk check counted
    // it as 0 bytes, so only the reserve it added besides the installed
    // application is room that was set aside for it.
    std::uint64_t unknown_length_download_limit = DISK_RESERVE;
    // Test seam, unset in the shipped program: called with the working folder's
    // path once the archive has been downloaded or kept and before its signature
    // is checked, the moment at which another user sharing the temporary folder
    // would swap it.
    std::function<void(const std::filesystem::path& working_folder)> archive_ready;
};

// The settings fixed into this build, with the arguments this process was
// started with and this Mac's architecture, asked of the system here.
InstallSettings built_in_settings();

// Below this a download is as good as stalled once it lasts the read limit.
inline constexpr std::uint64_t SLOWEST_DOWNLOAD_RATE = 1024;  // bytes a second

// The requests of an installation, each with what every request shares: our
// user agent, the connect time-out, the trusted certificates, the proxy, and
// `cancel`, which the client looks at while it waits, so that a stalled
// server cannot hold a cancelled run for a whole limit.
enum class RequestKind {
    document,  // the manifest, the archive's length: done within the overall limit
    archive,   // the archive's body: no overall limit, but the read limit and the slowest rate
};
inline platform::HttpOptions request_options(RequestKind kind, const InstallSettings& settings,
                                             const std::atomic<bool>& cancel) {
    platform::HttpOptions options;
    options.user_agent = USER_AGENT;
    options.connect_timeout = settings.timeouts.connect;
    options.ca_bundle = settings.ca_bundle;
    options.proxy = settings.proxy;
    options.cancel = &cancel;
    if (kind == RequestKind::document) {
        options.overall_timeout = settings.timeouts.request_overall;
    } else {
        options.read_timeout = settings.timeouts.download_read;
        options.minimum_rate = SLOWEST_DOWNLOAD_RATE;
    }
    return options;
}

}  // namespace engine

#pragma once

// The release manifest (latest.json): its records and how it is read.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace engine {

struct StageHint {
    std::string key;
    std::string title;
    std::string detail;
    std::uint64_t bytes = 0;
};

struct SetupHints {
    std::uint64_t download_bytes = 0;
    std::uint64_t installed_bytes = 0;
    std::vector<StageHint> stages;
};

// The archive in parts, as signed release information may list it: every
// part `size` bytes long but the last, with one BLAKE2b-256 digest (hex) per
// part. Taken as written; it is checked where it is used.
struct ChunkHints {
    std::uint64_t size = 0;
    std::vector<std::string> blake2b;
};

struct PlatformEntry {
    std::string signature;  // Base64 of a minisign signature file
    std::string url;
    // More signatures of the same archive by other keys (optional), so that
    // copies of the program that trust only a newer key find theirs.
    std::vector<std::string> signatures;
    // Only ever used from signed release information.
    std::optional<ChunkHints> chunks;
};

struct Manifest {
    std::string version;
    std::map<std::string, PlatformEntry> platforms;
    SetupHints setup;  // the built-in hints when the document has no `setup`
};

// The hints used before the release is known and for a manifest without `setup`.
SetupHints default_setup_hints();

// Reads latest.json in one pass. On failure the text is the reader's own
// description ending in " at line L column C", e.g.
// "missing field `version` at line 1 column 2". A `version` longer than 64
// characters, or one that would not show as written (see
// platform/visible_text.hpp), is such an error; a stage `title` (over 80
// characters) or `detail` (over 160) that would not is replaced by the
// built-in text of the stage with that key, or by "Unpacking Tessarine
// Studio" and no detail for a key without one.
[[nodiscard]] platform::Result<Manifest> read_manifest(std::string_view body);

}  // namespace engine

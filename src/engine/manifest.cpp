#include "engine/manifest.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <new>
#include <optional>

#include "engine/json_record.hpp"
#include "engine/product.hpp"
#include "platform/json_reader.hpp"
#include "platform/utf8.hpp"
#include "platform/visible_text.hpp"

namespace engine {
namespace {

using platform::JsonReader;
using platform::Result;
using platform::Status;
using platform::failure;

// Readers for string and byte-count fields; the texts name what a value of the wrong type should have been.
auto text_of(JsonReader& json) {
    return [&json] { return json.read_string("a string"); };
}
auto byte_count_of(JsonReader& json) {
    return [&json] { return json.read_u64("an unsigned 64-bit integer"); };
}

// NOTE: the manifest is not signed, and its version and stage texts reach
// the page and the headless records as they are: a right-to-left override
// can make one version read as another, and a raw line separator splits a
// record for readers that follow Unicode's line rules. Only text that shows
// as written, and of a length a progress line can hold, is taken.
constexpr std::size_t VERSION_LIMIT = 64;
constexpr std::size_t TITLE_LIMIT = 80;
constexpr std::size_t DETAIL_LIMIT = 160;

std::size_t character_count(std::string_view text) {
    const auto bytes = platform::bytes_of(text);
    return static_cast<std::size_t>(std::count_if(
        bytes.begin(), bytes.end(), [](unsigned char byte) { return !platform::is_utf8_continuation(byte); }));
}

bool shows_within(std::string_view text, std::size_t limit) {
    return character_count(text) <= limit && platform::shows_as_written(text);
}

// The version names the release wherever it is shown and is what the
// archive's signature binds, so one that would show as something else is
// refused rather than mended; the error points at its key.
Status check_version(JsonReader& json, std::string_view version) {
    if (character_count(version) > VERSION_LIMIT) {
        return json.error_at_token(fmt::format("field `version` is longer than {} characters", VERSION_LIMIT));
    }
    if (!platform::shows_as_written(version)) {
        return json.error_at_token("field `version` holds a control, line-breaking or invisible formatting character");
    }
    return {};
}

// A stage's title and detail only describe it: one that would not show as
// written is replaced by our own text for that stage, not patched, since
// what is left after taking characters out may still mislead. A stage we do
// not know gets a neutral title and no detail (its progress then shows sizes).
void keep_stage_texts_visible(StageHint& stage) {
    const bool title_shows = shows_within(stage.title, TITLE_LIMIT);
    const bool detail_shows = shows_within(stage.detail, DETAIL_LIMIT);
    if (title_shows && detail_shows) return;
    const auto built_in = default_setup_hints().stages;
    auto own = std::find_if(built_in.begin(), built_in.end(), [&](const StageHint& s) { return s.key == stage.key; });
    if (!title_shows) stage.title = own != built_in.end() ? own->title : fmt::format("Unpacking {}", PRODUCT_NAME);
    if (!detail_shows) stage.detail = own != built_in.end() ? own->detail : std::string();
}

Result<StageHint> read_stage(JsonReader& json) {
    auto text = text_of(json);
    auto byte_count = byte_count_of(json);
    StageHint stage;
    bool has_key = false, has_title = false, has_detail = false, has_bytes = false;
    TRY(read_fields(json, "struct StageHint", [&](std::string_view name) -> std::optional<Status> {
        if (name == "key") return read_once(json, has_key, "key", stage.key, text);
        if (name == "title") return read_once(json, has_title, "title", stage.title, text);
        if (name == "detail") return read_once(json, has_detail, "detail", stage.detail, text);
        if (name == "bytes") return read_once(json, has_bytes, "bytes", stage.bytes, byte_count);
        return std::nullopt;
    }));
    TRY(require(json, {{has_key, "key"}, {has_title, "title"}, {has_bytes, "bytes"}}));
    keep_stage_texts_visible(stage);
    return stage;
}

Result<std::vector<StageHint>> read_stages(JsonReader& json) {
    TRY(json.enter_array("an array of struct StageHint"));
    std::vector<StageHint> stages;
    while (true) {
        auto more = TRY(json.next_element());
        if (!more) return stages;
        auto stage = TRY(read_stage(json));
        stages.push_back(std::move(stage));
    }
}

// A `setup` object starts from zeros, not from the built-in hints: only a
// manifest without `setup` at all gets those.
Result<SetupHints> read_setup(JsonReader& json) {
    auto byte_count = byte_count_of(json);
    SetupHints hints;
    bool has_download = false, has_installed = false, has_stages = false;
    TRY(read_fields(json, "struct SetupHints", [&](std::string_view name) -> std::optional<Status> {
        if (name == "download_bytes") {
            return read_once(json, has_download, "download_bytes", hints.download_bytes, byte_count);
        }
        if (name == "installed_bytes") {
            return read_once(json, has_installed, "installed_bytes", hints.installed_bytes, byte_count);
        }
        if (name == "stages") return read_once(json, has_stages, "stages", hints.stages, [&] { return read_stages(json); });
        return std::nullopt;
    }));
    return hints;
}

// No archive is signed by more keys than this.
constexpr std::size_t MOST_ARCHIVE_SIGNATURES = 8;

// 64 GiB in parts of 1 MiB: more than any archive needs, and a bound on
// what a hostile list can make us hold.
constexpr std::size_t MOST_CHUNKS = 65536;

// Read as written; what the size and the digests must be is checked where the
// list is used, so that a faulty list refuses the download, not the release.
Result<ChunkHints> read_chunks(JsonReader& json) {
    ChunkHints chunks;
    bool has_size = false, has_digests = false;
    TRY(read_fields(json, "struct ChunkHints", [&](std::string_view name) -> std::optional<Status> {
        if (name == "size") return read_once(json, has_size, "size", chunks.size, byte_count_of(json));
        if (name == "blake2b") {
            return read_once(json, has_digests, "blake2b", chunks.blake2b,
                             [&] { return read_strings(json, "blake2b", MOST_CHUNKS, "digests"); });
        }
        return std::nullopt;
    }));
    TRY(require(json, {{has_size, "size"}, {has_digests, "blake2b"}}));
    return chunks;
}

Result<PlatformEntry> read_entry(JsonReader& json) {
    auto text = text_of(json);
    PlatformEntry entry;
    bool has_signature = false, has_url = false, has_signatures = false, has_chunks = false;
    TRY(read_fields(json, "struct PlatformEntry", [&](std::string_view name) -> std::optional<Status> {
        if (name == "chunks") {
            return read_once(json, has_chunks, "chunks", entry.chunks, [&] { return read_chunks(json); });
        }
        if (name == "signature") return read_once(json, has_signature, "signature", entry.signature, text);
        if (name == "url") return read_once(json, has_url, "url", entry.url, text);
        if (name == "signatures") {
            return read_once(json, has_signatures, "signatures", entry.signatures,
                             [&] { return read_strings(json, "signatures", MOST_ARCHIVE_SIGNATURES, "signatures"); });
        }
        return std::nullopt;
    }));
    TRY(require(json, {{has_signature, "signature"}, {has_url, "url"}}));
    return entry;
}

// Platform keys are data, not field names: a key given twice is taken from its later entry.
Result<std::map<std::string, PlatformEntry>> read_platforms(JsonReader& json) {
    TRY(json.enter_object("an object of struct PlatformEntry by platform key"));
    std::map<std::string, PlatformEntry> platforms;
    std::string_view key_view;
    while (true) {
        auto more = TRY(json.next_key(key_view));
        if (!more) return platforms;
        // NOTE: copy the key before reading the entry; the view may point at the reader's scratch buffer.
        std::string key(key_view);
        auto entry = TRY(read_entry(json));
        platforms.insert_or_assign(std::move(key), std::move(entry));
    }
}

Result<Manifest> read_manifest_object(JsonReader& json) {
    auto text = text_of(json);
    Manifest manifest;
    bool has_version = false, has_platforms = false, has_setup = false;
    TRY(read_fields(json, "struct Manifest", [&](std::string_view name) -> std::optional<Status> {
        if (name == "version") {
            auto read = read_once(json, has_version, "version", manifest.version, text);
            return read ? check_version(json, manifest.version) : read;
        }
        if (name == "platforms") {
            return read_once(json, has_platforms, "platforms", manifest.platforms, [&] { return read_platforms(json); });
        }
        if (name == "setup") return read_once(json, has_setup, "setup", manifest.setup, [&] { return read_setup(json); });
        return std::nullopt;
    }));
    TRY(require(json, {{has_version, "version"}, {has_platforms, "platforms"}}));
    if (!has_setup) manifest.setup = default_setup_hints();
    return manifest;
}

}  // namespace

SetupHints default_setup_hints() {
    return SetupHints{
        .download_bytes = 0,
        .installed_bytes = 1400000000,
        .stages =
            {
                {"renderer", "Unpacking the colour-managed renderer", "darktable · LibRaw · ExifTool", 810000000},
                {"models", "Installing on-device intelligence", "Keenpick vision models — nothing is sent to a server",
                 495000000},
                {"styles", "Loading film styles", "28 looks — Celluloid, Hearth, First Light, Teal & Amber…", 20000000},
            },
    };
}

Result<Manifest> read_manifest(std::string_view body) {
    JsonReader json(body);
    try {
        auto manifest = read_manifest_object(json);
        if (!manifest) return manifest;
        TRY(json.finish());
        return manifest;
    } catch (const std::bad_alloc&) {
        // Reading allocates only for the values it keeps; a body too large for memory ends as a reading error.
        return json.error_at_token("out of memory while reading the document");
    }
}

}  // namespace engine

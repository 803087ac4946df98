// Hostile release manifests: read_manifest must answer every body with a
// manifest or a positioned error, and agree with a second, independent JSON
// parser on every document it accepts, except that no text it hands on
// would show as something else: a stage text that would is replaced.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "engine/manifest.hpp"
#include "fuzz_check.hpp"
#include "platform/visible_text.hpp"

namespace {

// A run of digits without a leading zero, ending `text` after `label`.
bool ends_with_number_after(std::string_view& text, std::string_view label) {
    auto digits = text.find_last_not_of("0123456789") + 1;
    if (digits == text.size() || text[digits] == '0') return false;
    text.remove_suffix(text.size() - digits);
    if (!text.ends_with(label)) return false;
    text.remove_suffix(label.size());
    return true;
}

// NOTE: no std::regex here: its recursive matcher overflows the stack on long texts.
bool ends_with_position(std::string_view message) {
    return ends_with_number_after(message, " column ") && ends_with_number_after(message, " at line ");
}

// Text a progress record may carry: it shows as written, within `limit` characters.
bool shows_within(std::string_view text, std::size_t limit) {
    std::size_t characters = 0;
    for (unsigned char byte : text) characters += (byte & 0xC0) != 0x80 ? 1 : 0;
    return characters <= limit && platform::shows_as_written(text);
}

// A stage text as read: the document's own when that may be shown, else another that may.
void check_stage_text(const std::string& read, const std::string& written, std::size_t limit, const char* what) {
    FUZZ_CHECK(shows_within(read, limit), what);
    if (shows_within(written, limit)) FUZZ_CHECK(read == written, what);
}

// NOTE: the second parser never sees a document ours refuses: ours is
// stricter on purpose (nesting depth), so only acceptance is compared.
void compare_with_reference(std::string_view body, const engine::Manifest& manifest) {
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(body);
    } catch (const nlohmann::json::out_of_range&) {
        // NOTE: the reference refuses numbers beyond a double's range
        // (1e999), which JSON allows; ours only passes over them.
        return;
    } catch (const nlohmann::json::parse_error& error) {
        std::fprintf(stderr, "reference parser: %s\n", error.what());
        FUZZ_CHECK(false, "accepted a document that is not JSON");
    }
    FUZZ_CHECK(json.is_object(), "accepted a document that is not an object");
    FUZZ_CHECK(json["version"] == manifest.version, "version differs from the reference parser");
    FUZZ_CHECK(shows_within(manifest.version, 64), "accepted a version that would not show as written");

    const auto& platforms = json["platforms"];
    FUZZ_CHECK(platforms.size() == manifest.platforms.size(), "platform count differs");
    for (const auto& [key, entry] : manifest.platforms) {
        FUZZ_CHECK(platforms.contains(key), "platform key differs");
        FUZZ_CHECK(platforms[key]["url"] == entry.url, "url differs");
        FUZZ_CHECK(platforms[key]["signature"] == entry.signature, "signature differs");
    }

    if (!json.contains("setup")) return;
    const auto& setup = json["setup"];
    FUZZ_CHECK(setup.value("download_bytes", std::uint64_t{0}) == manifest.setup.download_bytes,
               "download_bytes differs");
    FUZZ_CHECK(setup.value("installed_bytes", std::uint64_t{0}) == manifest.setup.installed_bytes,
               "installed_bytes differs");
    const auto stages = setup.value("stages", nlohmann::json::array());
    FUZZ_CHECK(stages.size() == manifest.setup.stages.size(), "stage count differs");
    for (std::size_t i = 0; i < stages.size(); ++i) {
        const auto& stage = manifest.setup.stages[i];
        FUZZ_CHECK(stages[i]["key"] == stage.key, "stage key differs");
        check_stage_text(stage.title, stages[i]["title"].get<std::string>(), 80, "stage title");
        check_stage_text(stage.detail, stages[i].value("detail", std::string{}), 160, "stage detail");
        FUZZ_CHECK(stages[i]["bytes"] == stage.bytes, "stage bytes differ");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    auto manifest = engine::read_manifest(body);
    if (manifest) {
        compare_with_reference(body, *manifest);
    } else {
        FUZZ_CHECK(ends_with_position(manifest.error().message()), "error text without line and column");
    }
    return 0;
}

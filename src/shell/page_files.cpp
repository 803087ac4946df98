/*
 * Resolves a requested path to one of the compiled-in files, names its media type by extension and
 * inflates its Brotli data. find_page_file tries a few spellings of the path before falling back
 * to /index.html.
 */
#include "shell/page_files.hpp"

#include <brotli/decode.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

namespace shell {
namespace {

const EmbeddedFile* exact(std::span<const EmbeddedFile> files, std::string_view path) {
    auto found = std::ranges::find(files, path, &EmbeddedFile::path);
    return found == files.end() ? nullptr : &*found;
}

// A dot before the last slash belongs to a directory, so "/a.b/c" has no extension, while
// "/x.min.js" gives "js".
std::string_view extension_of(std::string_view path) {
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    return path.substr(dot + 1);
}

}  // namespace

const EmbeddedFile* find_page_file(std::span<const EmbeddedFile> files, std::string_view path) {
    // An empty path means the root, and a missing leading slash is added because embedded paths
    // are absolute. Trailing slashes are trimmed, but never the root's own. Example: "docs/" gives
    // the candidates "/docs/", "/docs.html" and "/docs/index.html"; "/" gives "/index.html", not
    // "//index.html".
    std::string requested(path.empty() ? "/" : path);
    if (requested.front() != '/') requested.insert(requested.begin(), '/');
    std::string trimmed = requested;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    for (const auto& candidate : {requested, trimmed + ".html", (trimmed == "/" ? "" : trimmed) + "/index.html"}) {
        if (const auto* file = exact(files, candidate)) return file;
    }
    return exact(files, "/index.html");
}

std::string_view media_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> types{{
        {"html", "text/html"},
        {"htm", "text/html"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"css", "text/css"},
        {"json", "application/json"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"webp", "image/webp"},
        {"woff2", "font/woff2"},
        {"ico", "image/x-icon"},
    }};
    // Compared case-sensitively, so "PNG" falls through to the generic binary type.
    auto extension = extension_of(path);
    for (const auto& [known, type] : types) {
        if (known == extension) return type;
    }
    return "application/octet-stream";
}

bool is_html(std::string_view media_type) { return media_type == "text/html"; }

platform::Result<std::string> decompress(const EmbeddedFile& file) {
    // The recorded size is allocated up front and decoded in one call. Output that would not fit
    // fails the call, and a shorter result fails the length check, so only data of exactly that
    // size is returned.
    std::string text(file.size, '\0');
    std::size_t length = text.size();
    auto* out = reinterpret_cast<std::uint8_t*>(text.data());
    if (BrotliDecoderDecompress(file.brotli.size(), file.brotli.data(), &length, out) != BROTLI_DECODER_RESULT_SUCCESS ||
        length != file.size) {
        return platform::failure(fmt::format("the embedded file {} is damaged", file.path));
    }
    return text;
}

}  // namespace shell

#pragma once

// Finding the compiled-in page file for a requested path.

#include <span>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "shell/shell.hpp"

namespace shell {

// The file served for a requested path: the path itself, then the path with
// ".html", then the path followed by "/index.html", else "/index.html".
// Nothing only when not even "/index.html" is embedded.
const EmbeddedFile* find_page_file(std::span<const EmbeddedFile> files, std::string_view path);

// "text/html", "text/javascript", … chosen by the file name's extension.
std::string_view media_type_for(std::string_view path);

bool is_html(std::string_view media_type);

[[nodiscard]] platform::Result<std::string> decompress(const EmbeddedFile& file);

}  // namespace shell

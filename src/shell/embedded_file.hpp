#pragma once

// A page file compiled into the program.

#include <cstddef>
#include <span>
#include <string_view>

namespace shell {

// One page file, Brotli-compressed, compiled into the program.
struct EmbeddedFile {
    std::string_view path;  // absolute: "/index.html"
    std::span<const unsigned char> brotli;
    std::size_t size = 0;   // decompressed length
};

}  // namespace shell

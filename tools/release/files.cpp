#include "release/files.hpp"

#include <fmt/format.h>

#include <fstream>
#include <sstream>

namespace release {

namespace fs = std::filesystem;
using platform::failure;
using platform::Result;

Result<std::string> read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return failure(fmt::format("could not open {}", path.string()));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace release

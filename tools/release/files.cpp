#include "release/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/descriptor_io.hpp"

namespace release {
namespace {

namespace fs = std::filesystem;
using platform::failure;
using platform::Status;

Status write_partial(const fs::path& partial, const fs::path& path, std::string_view text, mode_t mode) {
    // NOTE: a .part left by an interrupted run keeps its own permission bits
    // when truncated, so it is removed and created afresh with `mode`.
    ::unlink(partial.c_str());
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return failure(fmt::format("could not create {}: {}", path.string(), std::strerror(errno)));
    const auto written = platform::write_all(fd, text);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) return failure(fmt::format("could not write {}", path.string()));
    return {};
}

Status name_partial(const fs::path& partial, const fs::path& path, Overwrite overwrite) {
    if (overwrite == Overwrite::allow) {
        if (::rename(partial.c_str(), path.c_str()) != 0) {
            return failure(fmt::format("could not write {}: {}", path.string(), std::strerror(errno)));
        }
        return {};
    }
    // NOTE: rename would replace a file that appeared since the caller looked;
    // link fails on an existing name instead, in one step.
    if (::link(partial.c_str(), path.c_str()) != 0) {
        return failure(fmt::format("could not create {}: {}", path.string(), std::strerror(errno)));
    }
    ::unlink(partial.c_str());
    return {};
}

}  // namespace

platform::Result<std::string> read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return failure(fmt::format("could not open {}", path.string()));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Status write_file(const fs::path& path, std::string_view text, mode_t mode, Overwrite overwrite) {
    const fs::path partial = path.string() + ".part";
    auto done = write_partial(partial, path, text, mode);
    if (done) done = name_partial(partial, path, overwrite);
    if (!done) ::unlink(partial.c_str());
    return done;
}

}  // namespace release

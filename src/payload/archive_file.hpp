#pragma once

#include <cstdint>
#include <string>

#include "platform/result.hpp"

namespace payload {

// The downloaded archive as one open file. The download that wrote it, or the
// reuse check that found it, opens it once; its signature is then checked and
// tar unpacks it through this same descriptor, so whatever happens to names in
// the working folder meanwhile, what is unpacked is exactly what was verified.
class ArchiveFile {
public:
    // Takes over `descriptor`, open for reading on a regular file.
    explicit ArchiveFile(int descriptor) : fd_(descriptor) {}
    ~ArchiveFile();
    ArchiveFile(ArchiveFile&& other) noexcept;
    ArchiveFile& operator=(ArchiveFile&& other) noexcept;
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    int descriptor() const { return fd_; }

    // Its length in bytes now, or the system's text.
    [[nodiscard]] platform::Result<std::uint64_t> size() const;

    // Moves the file position back to the first byte, for a reader that
    // starts where the position is (tar on its standard input).
    [[nodiscard]] platform::Status rewind() const;

private:
    int fd_ = -1;
};

// Opens `name` inside the folder open at `folder_descriptor` (or, with
// AT_FDCWD, the path `name`) for reading. Refuses a symbolic link and anything
// that is not a regular file, without waiting on a named pipe. The failure
// text is the system's, or "not a regular file".
[[nodiscard]] platform::Result<ArchiveFile> open_archive(int folder_descriptor, const std::string& name);

}  // namespace payload

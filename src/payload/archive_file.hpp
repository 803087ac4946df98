#pragma once

// The downloaded archive, held open from its check to its unpacking.

#include <cstdint>
#include <optional>
#include <string>

#include "payload/file_digest.hpp"
#include "platform/file_descriptor.hpp"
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

    int descriptor() const { return fd_.get(); }

    // Its length in bytes now, or the system's text.
    [[nodiscard]] platform::Result<std::uint64_t> size() const;

    // Moves the file position back to the first byte, for a reader that
    // starts where the position is (tar on its standard input).
    [[nodiscard]] platform::Status rewind() const;

    // Remembers `digest`, taken from every byte of the file (as they were
    // written, or read back), together with the file's size and change time now. Nothing is remembered when
    // the file cannot be looked at.
    void remember_written_digest(const Blake2b512& digest);

    // That digest, while the file's size and change time are as they were
    // when it was remembered; otherwise nothing, and the file must be read.
    std::optional<Blake2b512> written_digest() const;

private:
    struct FileStamp {
        std::uint64_t size = 0;
        std::int64_t changed_seconds = 0;
        long changed_nanoseconds = 0;
        bool operator==(const FileStamp&) const = default;
    };
    struct WrittenDigest {
        Blake2b512 digest{};
        FileStamp stamp;
    };
    std::optional<FileStamp> stamp() const;

    platform::FileDescriptor fd_;
    std::optional<WrittenDigest> written_;
};

// Opens `name` inside the folder open at `folder_descriptor` (or, with
// AT_FDCWD, the path `name`) for reading. Refuses a symbolic link and anything
// that is not a regular file, without waiting on a named pipe. The failure
// text is the system's, or "not a regular file".
[[nodiscard]] platform::Result<ArchiveFile> open_archive(int folder_descriptor, const std::string& name);

}  // namespace payload

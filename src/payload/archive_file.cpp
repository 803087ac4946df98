#include "payload/archive_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_status.hpp"

namespace payload {

platform::Result<std::uint64_t> ArchiveFile::size() const {
    struct stat status {};
    if (::fstat(fd_.get(), &status) != 0) return platform::failure(platform::system_error_text(errno));
    return static_cast<std::uint64_t>(status.st_size);
}

platform::Status ArchiveFile::rewind() const {
    if (::lseek(fd_.get(), 0, SEEK_SET) != 0) return platform::failure(platform::system_error_text(errno));
    return {};
}

std::optional<ArchiveFile::FileStamp> ArchiveFile::stamp() const {
    struct stat status {};
    if (::fstat(fd_.get(), &status) != 0) return std::nullopt;
    const struct timespec changed = platform::status_change_time(status);
    return FileStamp{static_cast<std::uint64_t>(status.st_size), changed.tv_sec, changed.tv_nsec};
}

void ArchiveFile::remember_written_digest(const Blake2b512& digest) {
    auto now = stamp();
    if (now) written_ = WrittenDigest{digest, *now};
}

// NOTE: a write or a change of the file's metadata moves its change time (by
// the clock's coarse tick, so not always within a few milliseconds), and a
// change of length always shows: a file changed since the download is read
// again. The working folder is private to this user, so only the user's own
// programs could change it at all.
std::optional<Blake2b512> ArchiveFile::written_digest() const {
    if (!written_ || stamp() != written_->stamp) return std::nullopt;
    return written_->digest;
}

platform::Result<ArchiveFile> open_archive(int folder_descriptor, const std::string& name) {
    // NOTE: O_NONBLOCK keeps the open of a named pipe from waiting for a
    // writer; a pipe is refused below in any case.
    int fd = ::openat(folder_descriptor, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return platform::failure(platform::system_error_text(errno));
    ArchiveFile archive(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0) return platform::failure(platform::system_error_text(errno));
    if (!S_ISREG(status.st_mode)) return platform::failure("not a regular file");
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return platform::failure(platform::system_error_text(errno));
    }
    return archive;
}

}  // namespace payload

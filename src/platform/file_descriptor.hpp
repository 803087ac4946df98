#pragma once

// The owner of an open file descriptor.

#include <unistd.h>

#include <utility>

namespace platform {

// The one owner of an open file descriptor: closes it when it goes, moves but
// never copies. -1 holds nothing.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor) : fd_(descriptor) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }

    // Gives up ownership without closing.
    int release() { return std::exchange(fd_, -1); }

    // Closes what it holds, then holds `descriptor`.
    void reset(int descriptor = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = descriptor;
    }

private:
    int fd_ = -1;
};

}  // namespace platform

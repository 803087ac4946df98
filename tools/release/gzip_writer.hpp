#pragma once

// A gzip writer whose output depends on nothing but its input.

#include <zlib.h>

#include <memory>
#include <span>

#include "platform/result.hpp"

namespace release {

// Compresses what it is given into an open file in the gzip format. The
// header names no file, no time and Unix as the system, so the same input at
// the same level always gives the same bytes, on a Mac as here.
class GzipWriter {
public:
    // `level`: zlib's 1 (fastest) to 9 (smallest).
    [[nodiscard]] static platform::Result<std::unique_ptr<GzipWriter>> start(int fd, int level);
    ~GzipWriter();
    GzipWriter(const GzipWriter&) = delete;
    GzipWriter& operator=(const GzipWriter&) = delete;

    // Failures carry the system's or zlib's own text.
    [[nodiscard]] platform::Status write(std::span<const unsigned char> bytes);
    // Writes the rest and the trailer; nothing may be written after it.
    [[nodiscard]] platform::Status finish();

private:
    explicit GzipWriter(int fd) : fd_(fd) {}
    [[nodiscard]] platform::Status deflate_into_file(std::span<const unsigned char> bytes, int flush);

    int fd_;
    z_stream stream_{};
    gz_header header_{};
};

}  // namespace release

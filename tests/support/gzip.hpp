/*
 * Helpers that make gzip test data with zlib. One compresses a string into a single gzip member,
 * and the other returns a copy with one byte's bits XORed to corrupt it.
 */
#pragma once

#include <zlib.h>

#include <stdexcept>
#include <string>

namespace test_support {

// `plain` as one gzip member, written by zlib.
inline std::string gzip_member(const std::string& plain) {
    z_stream stream{};
    // Adding 16 to MAX_WBITS makes deflate write a gzip header and trailer instead of a zlib
    // wrapper.
    if (deflateInit2(&stream, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("zlib could not be set up");
    }
    // deflateBound plus slack lets one Z_FINISH call finish, so anything other than Z_STREAM_END
    // is treated as failure.
    std::string out(deflateBound(&stream, plain.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    stream.avail_in = static_cast<uInt>(plain.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("zlib could not compress");
    return out;
}

// `bytes` with the byte at `at` changed.
inline std::string flipped(std::string bytes, std::size_t at, unsigned char bits = 0x01) {
    // at must be below the size. With the default bits, 'a' (0x61) becomes 0x60.
    bytes[at] = static_cast<char>(bytes[at] ^ bits);
    return bytes;
}

}  // namespace test_support

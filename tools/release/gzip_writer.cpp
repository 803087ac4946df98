#include "release/gzip_writer.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <string_view>

#include "platform/descriptor_io.hpp"

namespace release {
namespace {

using platform::failure;
using platform::Status;

constexpr int GZIP_WINDOW_BITS = 15 + 16;  // the largest window, gzip wrapping
constexpr int MEMORY_LEVEL = 8;             // zlib's default
constexpr int UNIX_SYSTEM = 3;              // zlib's own choice depends on the system it was built for

std::string zlib_error(const z_stream& stream, int code) { return stream.msg ? stream.msg : zError(code); }

}  // namespace

platform::Result<std::unique_ptr<GzipWriter>> GzipWriter::start(int fd, int level) {
    std::unique_ptr<GzipWriter> writer(new GzipWriter(fd));
    // NOTE: z_stream points into its own state, so it stays where it was
    // initialised: the writer lives behind a pointer and is never moved.
    const int code =
        deflateInit2(&writer->stream_, level, Z_DEFLATED, GZIP_WINDOW_BITS, MEMORY_LEVEL, Z_DEFAULT_STRATEGY);
    if (code != Z_OK) return failure(zError(code));
    writer->header_.os = UNIX_SYSTEM;
    if (const int set = deflateSetHeader(&writer->stream_, &writer->header_); set != Z_OK) {
        return failure(zlib_error(writer->stream_, set));
    }
    return writer;
}

GzipWriter::~GzipWriter() { deflateEnd(&stream_); }

Status GzipWriter::write(std::span<const unsigned char> bytes) {
    // zlib counts in unsigned int, so a very large span goes in pieces.
    while (!bytes.empty()) {
        const auto piece = bytes.first(std::min<std::size_t>(bytes.size(), UINT_MAX));
        if (auto ok = deflate_into_file(piece, Z_NO_FLUSH); !ok) return ok;
        bytes = bytes.subspan(piece.size());
    }
    return {};
}

Status GzipWriter::finish() { return deflate_into_file({}, Z_FINISH); }

Status GzipWriter::deflate_into_file(std::span<const unsigned char> bytes, int flush) {
    std::array<unsigned char, 256 * 1024> compressed;
    stream_.next_in = const_cast<unsigned char*>(bytes.data());
    stream_.avail_in = static_cast<unsigned>(bytes.size());
    for (;;) {
        stream_.next_out = compressed.data();
        stream_.avail_out = compressed.size();
        const int code = deflate(&stream_, flush);
        if (code == Z_STREAM_ERROR) return failure(zlib_error(stream_, code));
        const std::size_t produced = compressed.size() - stream_.avail_out;
        TRY(platform::write_all(fd_, {reinterpret_cast<const char*>(compressed.data()), produced}));
        // Done once zlib has taken all input and had room to spare (or, when
        // finishing, has written the trailer).
        if (flush == Z_FINISH ? code == Z_STREAM_END : stream_.avail_out != 0) return {};
    }
}

}  // namespace release

/*
 * Implements GzipDecoder on zlib's inflate, opened for gzip members only. The constructor records
 * whether inflateInit2 succeeded; if it did not, every decode fails, and the destructor frees
 * zlib's state only when it was set up. Copying is deleted because two copies would end one
 * z_stream twice.
 */
#include <zlib.h>

#include <fmt/format.h>

#include "platform/gzip_decoder.hpp"

namespace platform {
namespace {

// 16 added to the window bits: gzip members only, never a bare zlib stream.
constexpr int GZIP_ONLY_WINDOW_BITS = 16 + MAX_WBITS;

class ZlibDecoder final : public GzipDecoder {
public:
    ZlibDecoder() { initialised_ = inflateInit2(&stream_, GZIP_ONLY_WINDOW_BITS) == Z_OK; }
    ~ZlibDecoder() override {
        if (initialised_) inflateEnd(&stream_);
    }
    ZlibDecoder(const ZlibDecoder&) = delete;
    ZlibDecoder& operator=(const ZlibDecoder&) = delete;

    Result<Progress> decode(std::span<const unsigned char> input, std::span<unsigned char> output) override {
        if (!initialised_) return failure("zlib could not be set up");
        stream_.next_in = const_cast<unsigned char*>(input.data());
        stream_.avail_in = static_cast<uInt>(input.size());
        stream_.next_out = output.data();
        stream_.avail_out = static_cast<uInt>(output.size());
        int result = inflate(&stream_, Z_NO_FLUSH);
        // Amounts come from what inflate left in avail_in and avail_out: 64 input bytes with 4
        // left means 60 consumed.
        Progress progress{input.size() - stream_.avail_in, output.size() - stream_.avail_out,
                          result == Z_STREAM_END};
        // Z_BUF_ERROR only says that nothing could move this time.
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
            // zlib's own message comes first when it set one; otherwise zError gives the text for
            // the code.
            return failure(fmt::format("gzip data is not sound ({})", stream_.msg ? stream_.msg : zError(result)));
        }
        return progress;
    }

    void restart() override {
        // inflateReset keeps the window bits given at set-up, so the next member is still read as
        // gzip.
        if (initialised_) inflateReset(&stream_);
    }

private:
    z_stream stream_{};
    bool initialised_ = false;
};

}  // namespace

std::unique_ptr<GzipDecoder> make_zlib_decoder() { return std::make_unique<ZlibDecoder>(); }

}  // namespace platform

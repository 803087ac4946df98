#pragma once

// Decoding a whole gzip file or stream, member after member, into a consumer.

#include <functional>
#include <span>

#include "platform/gzip_decoder.hpp"
#include "platform/result.hpp"

namespace platform {

// What inflate_gzip_file does with what it decodes and when it gives up.
struct GzipStreamHandlers {
    // Takes each piece of plain bytes, in order.
    std::function<void(std::span<const char> plain)> deliver;
    // Asked before every piece is decoded; false stops the decoding, which
    // then fails with "stopped".
    std::function<bool()> keep_going;
};

// Where compressed bytes come from: the next ones into the span, as many as
// there are (at least one), or 0 at the end.
using ByteSource = std::function<Result<std::size_t>(std::span<char> into)>;

// The file open at `input`, read from its current position, as a source.
ByteSource file_source(int input);

// Decodes the gzip stream that `source` yields, as inflate_gzip_file does a
// file; a failure of the source ends the decoding with that failure.
[[nodiscard]] Status inflate_gzip(const ByteSource& source, GzipDecoder& decoder, const GzipStreamHandlers& handlers);

// Decodes the gzip file open at `input`, from its current position to its
// end, handing the plain bytes to `handlers.deliver` as they come, through
// buffers of a fixed size whatever the file's. Succeeds only when the file is
// one or more whole gzip members and nothing else, each with its CRC-32 and
// length trailer right; otherwise fails naming what was wrong (an unsound
// member, an end within a member, data after the last member, nothing at all).
// Bytes delivered before a failure are not taken back.
[[nodiscard]] Status inflate_gzip_file(int input, GzipDecoder& decoder, const GzipStreamHandlers& handlers);

}  // namespace platform

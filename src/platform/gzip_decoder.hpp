#pragma once

// The gzip decoders a build carries (ISA-L, zlib) behind one interface.

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace platform {

// The gzip decoders a build can carry. ISA-L's is several times faster on the
// processors it has assembly for; zlib's is everywhere (it ships with macOS).
enum class InflaterKind { isal, zlib };

// Those this build carries, the fastest first: the first is the one to use.
std::vector<InflaterKind> built_inflaters();
std::string_view inflater_name(InflaterKind kind);

// Decodes one gzip member at a time, piece by piece, checking the member's
// header and its CRC-32 and length trailer.
class GzipDecoder {
public:
    virtual ~GzipDecoder() = default;

    struct Progress {
        std::size_t consumed = 0;   // bytes of `input` used
        std::size_t produced = 0;   // bytes written to the front of `output`
        bool member_ended = false;  // its trailer has been read and matches
    };

    // Decodes from `input` into `output` until either is used up or the
    // member ends. Fails on anything that is not a sound gzip member.
    [[nodiscard]] virtual Result<Progress> decode(std::span<const unsigned char> input,
                                                  std::span<unsigned char> output) = 0;

    // Forgets the member that ended and expects the header of the next one.
    virtual void restart() = 0;
};

// A decoder of that kind; a kind this build does not carry gives zlib's.
std::unique_ptr<GzipDecoder> make_gzip_decoder(InflaterKind kind);

}  // namespace platform

/*
 * Implements GzipDecoder on ISA-L's inflater. Each decode points the state at the caller's spans,
 * runs isal_inflate once and reports how much of each span it used. restart re-initialises the
 * state and selects the gzip wrapper. The constructor calls restart, so a new decoder expects a
 * member's header.
 */
#include <isa-l/igzip_lib.h>

#include <fmt/format.h>

#include "platform/gzip_decoder.hpp"

namespace platform {
namespace {

// Turns ISA-L's failing result codes into text for the failure message; any other code reads as
// unknown.
const char* describe(int result) {
    switch (result) {
        case ISAL_INVALID_BLOCK: return "invalid deflate block";
        case ISAL_INVALID_SYMBOL: return "invalid deflate symbol";
        case ISAL_INVALID_LOOKBACK: return "invalid distance";
        case ISAL_INVALID_WRAPPER: return "not a gzip header";
        case ISAL_UNSUPPORTED_METHOD: return "unknown compression method";
        case ISAL_INCORRECT_CHECKSUM: return "CRC-32 or length does not match";
        case ISAL_NEED_DICT: return "a preset dictionary is needed";
        default: return "unknown error";
    }
}

// NOTE: with the gzip wrapper selected, ISA-L reads each member's header and
// checks both its CRC-32 and its length against the trailer.
class IsalDecoder final : public GzipDecoder {
public:
    IsalDecoder() { restart(); }

    Result<Progress> decode(std::span<const unsigned char> input, std::span<unsigned char> output) override {
        state_.next_in = const_cast<unsigned char*>(input.data());
        state_.avail_in = static_cast<std::uint32_t>(input.size());
        state_.next_out = output.data();
        state_.avail_out = static_cast<std::uint32_t>(output.size());
        int result = isal_inflate(&state_);
        // ISAL_NEED_DICT is checked beside the negative error codes, since decoding cannot go on
        // without the dictionary.
        if (result < 0 || result == ISAL_NEED_DICT) {
            return failure(fmt::format("gzip data is not sound ({})", describe(result)));
        }
        // Used amounts are span sizes less what is left: 100 input bytes with 30 left means 70
        // consumed. The member has ended once the block state reaches ISAL_BLOCK_FINISH.
        return Progress{input.size() - state_.avail_in, output.size() - state_.avail_out,
                        state_.block_state == ISAL_BLOCK_FINISH};
    }

    void restart() override {
        isal_inflate_init(&state_);
        state_.crc_flag = ISAL_GZIP;
    }

private:
    inflate_state state_{};
};

}  // namespace

std::unique_ptr<GzipDecoder> make_isal_decoder() { return std::make_unique<IsalDecoder>(); }

}  // namespace platform

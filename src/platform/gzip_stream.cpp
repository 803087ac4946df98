#include "platform/gzip_stream.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/descriptor_io.hpp"

namespace platform {
namespace {

// Large enough that a read and a hand-over cost little next to the decoding
// of what they carry; small enough that memory stays the same whatever the
// archive's size.
constexpr std::size_t INPUT_BYTES = 1 << 20;
constexpr std::size_t OUTPUT_BYTES = 1 << 20;

constexpr unsigned char GZIP_MAGIC[] = {0x1f, 0x8b};

// The compressed bytes read so far and not yet decoded.
class InputWindow {
public:
    explicit InputWindow(const ByteSource& source) : source_(source), bytes_(std::make_unique<unsigned char[]>(INPUT_BYTES)) {}

    std::span<const unsigned char> pending() const { return {bytes_.get() + start_, end_ - start_}; }
    void consume(std::size_t count) { start_ += count; }
    bool at_end() const { return ended_ && start_ == end_; }

    // Moves what is pending to the front and reads more after it; false at
    // the end of the file (nothing read).
    Result<bool> read_more() {
        std::memmove(bytes_.get(), bytes_.get() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
        if (end_ == INPUT_BYTES) return failure("the gzip decoder made no progress");
        auto count = TRY(source_({reinterpret_cast<char*>(bytes_.get()) + end_, INPUT_BYTES - end_}));
        end_ += count;
        ended_ = count == 0;
        return !ended_;
    }

private:
    const ByteSource& source_;
    std::unique_ptr<unsigned char[]> bytes_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    bool ended_ = false;
};

class GzipFileInflation {
public:
    GzipFileInflation(const ByteSource& input, GzipDecoder& decoder, const GzipStreamHandlers& handlers)
        : input_(input), decoder_(decoder), handlers_(handlers),
          output_(std::make_unique<unsigned char[]>(OUTPUT_BYTES)) {}

    Status run() {
        bool first = true;
        while (true) {
            auto next = TRY(starts_member(first));
            if (!next) return {};
            first = false;
            if (auto member = inflate_member(); !member) return member;
        }
    }

private:
    // Whether another member follows; nothing more at all is the end,
    // anything but a member's start is not.
    Result<bool> starts_member(bool first) {
        while (input_.pending().size() < sizeof GZIP_MAGIC && !input_.at_end()) {
            auto read = TRY(input_.read_more());
            if (!read) break;
        }
        auto pending = input_.pending();
        if (pending.empty()) {
            if (first) return failure("the file is empty");
            return false;
        }
        if (pending.size() < sizeof GZIP_MAGIC || std::memcmp(pending.data(), GZIP_MAGIC, sizeof GZIP_MAGIC) != 0) {
            return failure(first ? "not gzip data" : "data follows the last gzip member");
        }
        decoder_.restart();
        return true;
    }

    Status inflate_member() {
        while (true) {
            if (handlers_.keep_going && !handlers_.keep_going()) return failure("stopped");
            if (input_.pending().empty()) {
                auto read = TRY(input_.read_more());
                if (!read) return failure("the gzip data ends within a member");
            }
            auto progress = TRY(decoder_.decode(input_.pending(), {output_.get(), OUTPUT_BYTES}));
            input_.consume(progress.consumed);
            if (progress.produced > 0) {
                handlers_.deliver({reinterpret_cast<const char*>(output_.get()), progress.produced});
            }
            if (progress.member_ended) return {};
            // A decoder that can do nothing more with what it has needs more.
            if (progress.consumed == 0 && progress.produced == 0) {
                auto read = TRY(input_.read_more());
                if (!read) return failure("the gzip data ends within a member");
            }
        }
    }

    InputWindow input_;
    GzipDecoder& decoder_;
    const GzipStreamHandlers& handlers_;
    std::unique_ptr<unsigned char[]> output_;
};

}  // namespace

Status inflate_gzip(const ByteSource& source, GzipDecoder& decoder, const GzipStreamHandlers& handlers) {
    return GzipFileInflation(source, decoder, handlers).run();
}

ByteSource file_source(int input) {
#if defined(POSIX_FADV_SEQUENTIAL)
    (void)::posix_fadvise(input, 0, 0, POSIX_FADV_SEQUENTIAL);  // a hint only; macOS has none
#endif
    return [input](std::span<char> into) { return read_some(input, into); };
}

Status inflate_gzip_file(int input, GzipDecoder& decoder, const GzipStreamHandlers& handlers) {
    return inflate_gzip(file_source(input), decoder, handlers);
}

}  // namespace platform

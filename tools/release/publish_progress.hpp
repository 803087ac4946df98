#pragma once

// What publishing tells the person running it as it goes.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace release {

// What publishing tells the person running it as it goes. This base tells
// nothing, for runs whose standard error is not a terminal.
class PublishProgress {
public:
    virtual ~PublishProgress() = default;
    // `tar_bytes` of the uncompressed tar have been packed and compressed, of
    // about `expected_tar_bytes` in all; called after every piece.
    virtual void packing(std::uint64_t /*tar_bytes*/, std::uint64_t /*expected_tar_bytes*/) {}
    // All `tar_bytes` are packed and compressed.
    virtual void packed(std::uint64_t /*tar_bytes*/) {}
    virtual void signing() {}
};

// On a terminal: one line redrawn in place while packing and compressing,
// at most ten times a second, then a line for signing.
class TerminalProgress final : public PublishProgress {
public:
    explicit TerminalProgress(std::FILE* terminal) : terminal_(terminal) {}
    // Ends a line left open, so that a failure's message starts on its own.
    ~TerminalProgress() override;
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    void packing(std::uint64_t tar_bytes, std::uint64_t expected_tar_bytes) override;
    void packed(std::uint64_t tar_bytes) override;
    void signing() override;

private:
    void draw(const std::string& line);

    std::FILE* terminal_;
    bool line_open_ = false;
    std::string shown_;
    std::chrono::steady_clock::time_point drawn_at_{};
};

// "packing and compressing: 312 MB of 522 MB (59%)"; the share never passes
// 100% when the estimate was low.
std::string packing_line(std::uint64_t tar_bytes, std::uint64_t expected_tar_bytes);

}  // namespace release

/*
 * Draws publishing progress on a terminal. Each packing call builds a status line with
 * packing_line and redraws it in place, throttled by time. packed closes that line so the signing
 * message and later output start on their own line; line_open_, shown_ and drawn_at_ carry the
 * state between draws.
 */
#include "release/publish_progress.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "engine/progress.hpp"

namespace release {
namespace {

constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(100);
// Carriage return, then erase to the end of the line: a shorter line ("1.0 GB"
// after "1023 MB") leaves nothing of the longer one behind.
constexpr const char* REDRAW = "\r\x1b[K";

}  // namespace

std::string packing_line(std::uint64_t tar_bytes, std::uint64_t expected_tar_bytes) {
    // Taking the largest of the estimate, the progress and 1 keeps the share at or below 100% and
    // never divides by zero: 600 MB packed of an estimated 522 MB shows 600 of 600 (100%), and 0
    // of 0 shows 0%.
    const std::uint64_t total = std::max<std::uint64_t>({expected_tar_bytes, tar_bytes, 1});
    return fmt::format("packing and compressing: {} of {} ({}%)", engine::format_size(tar_bytes),
                       engine::format_size(total), tar_bytes * 100 / total);
}

TerminalProgress::~TerminalProgress() {
    if (line_open_) fmt::print(terminal_, "\n");
}

void TerminalProgress::packing(std::uint64_t tar_bytes, std::uint64_t expected_tar_bytes) {
    const auto now = std::chrono::steady_clock::now();
    // The first draw, and the first after packed has closed the line, is never throttled.
    if (line_open_ && now - drawn_at_ < REDRAW_INTERVAL) return;
    drawn_at_ = now;
    draw(packing_line(tar_bytes, expected_tar_bytes));
}

void TerminalProgress::packed(std::uint64_t tar_bytes) {
    draw(packing_line(tar_bytes, tar_bytes));
    fmt::print(terminal_, "\n");
    line_open_ = false;
}

void TerminalProgress::signing() { fmt::print(terminal_, "signing the archive\n"); }

void TerminalProgress::draw(const std::string& line) {
    if (line == shown_ && line_open_) return;
    fmt::print(terminal_, "{}{}", REDRAW, line);
    std::fflush(terminal_);
    shown_ = line;
    line_open_ = true;
}

}  // namespace release

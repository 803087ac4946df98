#pragma once

// How far an archive still being downloaded is proven genuine.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

#include "platform/file_descriptor.hpp"
#include "platform/result.hpp"

namespace payload {

// Shared by the download, which writes the archive and moves the frontier on
// as each part is proven, and by one reader, the unpacking, which never reads
// past it: nothing is parsed before it is proven.
class VerifiedFrontier {
public:
    // `cancel` also ends a reader's wait.
    explicit VerifiedFrontier(const std::atomic<bool>& cancel) : cancel_(cancel) {}

    // The download's side. `attach` comes first: the file being written, open
    // for reading (the reader keeps a duplicate, so the download may close
    // its own at any time). Then `advance` with the bytes proven from the
    // start, and `end` once: with success when all is proven and nothing more
    // comes, with the failure that the reader is to fail with otherwise.
    [[nodiscard]] platform::Status attach(int descriptor);
    void advance(std::uint64_t proven);
    void end(const platform::Status& outcome);

    // The failure the frontier ended with, if it has.
    std::optional<platform::Error> failure() const;

    // The reader's side: the next bytes into `into`, waiting until some are
    // proven; 0 once the end is reached. Fails with the frontier's failure,
    // or cancelled once the flag is set.
    [[nodiscard]] platform::Result<std::size_t> read(std::span<char> into);

private:
    const std::atomic<bool>& cancel_;
    mutable std::mutex lock_;
    std::condition_variable moved_;
    platform::FileDescriptor file_;  // under lock_ until attached, then only read
    std::uint64_t proven_ = 0;
    bool ended_ = false;
    std::optional<platform::Error> failure_;
    std::uint64_t read_offset_ = 0;  // the reader's alone
};

}  // namespace payload

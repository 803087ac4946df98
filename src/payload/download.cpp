#include "payload/download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <memory>
#include <span>
#include <system_error>
#include <utility>

#include "engine/disk.hpp"
#include "payload/archive_name.hpp"
#include "payload/background_digest.hpp"
#include "payload/release_check.hpp"
#include "payload/transfer_rate.hpp"
#include "platform/descriptor_io.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/http.hpp"

namespace payload {
namespace {

namespace fs = std::filesystem;
using platform::failure;

constexpr auto REPORT_INTERVAL = std::chrono::milliseconds(200);

using platform::system_error_text;

// The partial file, removed on every path out of the download unless it
// becomes the archive: nothing resumes a partial download (the next run
// starts it afresh), and one left on a full drive would keep it full.
class PartialFile {
public:
    PartialFile(const WorkingFolder& folder, std::string name) : folder_(folder), name_(std::move(name)) {}
    ~PartialFile() {
        if (created_) remove();
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    // NOTE: a left-over entry at the partial name is replaced, never written
    // through: truncating it in place would follow a symbolic link or write
    // into a file hard-linked from elsewhere. Open for reading too, so that
    // the archive is later read through the descriptor that wrote it.
    platform::Status create() {
        if (::unlinkat(folder_.descriptor(), name_.c_str(), 0) != 0 && errno != ENOENT) {
            return failure(system_error_text(errno));
        }
        fd_.reset(::openat(folder_.descriptor(), name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           0666));
        if (!fd_.is_open()) return failure(system_error_text(errno));
        created_ = true;
        return {};
    }

    platform::Status write_all(std::span<const char> bytes) { return platform::write_all(fd_.get(), bytes); }
    int descriptor() const { return fd_.get(); }

    // Gives the file the archive's name, replacing a file already there, and
    // hands over its descriptor. On failure the file is still the partial
    // file, and goes with it.
    platform::Result<ArchiveFile> become(const std::string& archive_name) {
        if (::renameat(folder_.descriptor(), name_.c_str(), folder_.descriptor(), archive_name.c_str()) != 0) {
            return failure(system_error_text(errno));
        }
        created_ = false;
        return ArchiveFile(fd_.release());
    }

private:
    void remove() {
        fd_.reset();
        folder_.remove_file(name_);
    }

    const WorkingFolder& folder_;
    std::string name_;
    platform::FileDescriptor fd_;
    bool created_ = false;
};

// format_size never says less than 1 KB, which would claim that something
// arrived when nothing did.
std::string arrived_text(std::uint64_t received) {
    return received == 0 ? std::string("0 bytes") : engine::format_size(received);
}

// Sends a download report at most every 200 ms; all formatting happens here,
// so chunks between reports cost nothing but the read and the write.
class DownloadReporter {
public:
    DownloadReporter(engine::StepReports step, std::uint64_t expected_length)
        : step_(step),
          expected_(expected_length),
          last_report_(TransferClock::now()),
          window_(last_report_, 0) {}

    void received(std::uint64_t total) {
        auto now = TransferClock::now();
        if (now - last_report_ < REPORT_INTERVAL) return;
        report(now, total);
        last_report_ = now;
    }

private:
    void report(TransferClock::time_point now, std::uint64_t total) {
        // The speed and the time left both come from the window as it stood
        // before this report possibly restarted it.
        auto bytes_per_second = window_.sample(now, total);
        auto speed = speed_text(bytes_per_second);
        if (expected_ == 0) {
            step_.report(fmt::format("{} · {}", engine::format_size(total), speed), 0.0);
            return;
        }
        auto remaining = total < expected_ ? expected_ - total : 0;
        auto fraction = static_cast<double>(total) / static_cast<double>(expected_);
        step_.report(fmt::format("{} of {} · {} · {} left", engine::format_size(total), engine::format_size(expected_),
                                 speed, time_left_text(bytes_per_second, remaining)),
                     fraction);
    }

    engine::StepReports step_;
    std::uint64_t expected_;
    TransferClock::time_point last_report_;
    SpeedWindow window_;
};

}  // namespace

platform::Result<std::uint64_t> probe_download_length(platform::HttpClient& http, const std::string& url,
                                                      std::uint64_t fallback, const std::atomic<bool>& cancel,
                                                      const engine::InstallSettings& settings) {
    auto response = http.head(url, engine::request_options(engine::RequestKind::document, settings, cancel));
    if (!response) return failure(fmt::format("Could not reach the download. {}", response.error()));
    auto announced = response->header("content-length");
    if (!announced) return fallback;
    return engine::parse_unsigned_decimal(*announced).value_or(fallback);
}

fs::path partial_path_for(const fs::path& archive) {
    return archive.parent_path() / partial_name_for(archive.filename().string());
}

std::optional<ArchiveFile> reuse_existing_archive(const RunContext& run, const ArchiveSpot& spot,
                                                  std::uint64_t expected_length, const ArchiveSignature& signature,
                                                  const ReleaseIdentity& release, const ChunkList* list) {
    // A link is not kept even when what it points to verifies, nor a named
    // pipe: the download replaces them with a file of our own.
    auto archive = open_archive(spot.folder.descriptor(), spot.name);
    if (!archive) return std::nullopt;
    auto size = archive->size();
    if (!size || *size != expected_length) return std::nullopt;
    if (!check_release(*archive, signature.signature, signature.public_key, release)) return std::nullopt;
    if (list && !check_chunks_of_file(archive->descriptor(), *list)) return std::nullopt;
    run.reporter.step(run.plan, "download").report("Already downloaded — reusing it", 1.0);
    return std::move(*archive);
}

namespace {

platform::Error parts_refusal(const platform::Error& reason) {
    return platform::Error(reason.message(), ReleaseRefusal::parts);
}

// Proves the bytes, on the digest's thread, part by part as they are hashed,
// and moves the frontier on; the first part that fails ends it, and tells
// the download to give up on a response that may be waiting for more.
BackgroundDigest::Observer proving(ChunkChecker& checker, VerifiedFrontier& frontier, std::atomic<bool>& refused) {
    return [&checker, &frontier, &refused](std::span<const char> bytes) {
        if (refused.load()) return;
        auto proven = checker.add(bytes);
        if (!proven) {
            frontier.end(std::unexpected(parts_refusal(proven.error())));
            refused.store(true);
            return;
        }
        frontier.advance(*proven);
    };
}

platform::Result<ArchiveFile> transfer(const RunContext& run, platform::HttpClient& http, const std::string& url,
                                       const ArchiveSpot& spot, std::uint64_t expected_length,
                                       const ProvenParts* parts) {
    const auto& [reporter, plan, cancel, settings] = run;
    // A length the list does not cover is refused before anything is fetched.
    if (parts && expected_length != 0 && !parts->list.covers(expected_length)) {
        return std::unexpected(parts_refusal(length_refusal(parts->list)));
    }
    const auto& folder = spot.folder;
    const auto& archive_name = spot.name;
    auto stopped = [&cancel] { return cancel.load(std::memory_order_relaxed); };
    std::atomic<bool> refused{false};
    auto options = engine::request_options(engine::RequestKind::archive, settings, cancel);
    if (parts) options.give_up = &refused;
    // A request that fails while the flag is set ends cancelled, whatever stopped it.
    auto response = http.get(url, options);
    if (!response) {
        if (stopped()) return platform::cancelled();
        return failure(fmt::format("The download would not start. {}", response.error()));
    }

    PartialFile partial(folder, partial_path_for(archive_name).string());
    if (auto created = partial.create(); !created) {
        return failure(fmt::format("Could not write to the temporary folder. {}", created.error()));
    }
    if (parts) {
        if (auto attached = parts->frontier.attach(partial.descriptor()); !attached) {
            return failure(fmt::format("Could not write to the temporary folder. {}", attached.error()));
        }
    }

    // Each chunk is read into a buffer of the digest's ring and hashed on
    // its own thread once written, so the signature check needs no second
    // pass over the file.
    std::optional<ChunkChecker> checker;
    if (parts) checker.emplace(parts->list);
    BackgroundDigest digest(parts ? proving(*checker, parts->frontier, refused) : BackgroundDigest::Observer());
    DownloadReporter progress(reporter.step(plan, "download"), expected_length);
    std::uint64_t received = 0;
    // NOTE: nothing past the limit is ever written, so a body that does not
    // end cannot fill the disk.
    const std::uint64_t limit = expected_length != 0 ? expected_length : settings.unknown_length_download_limit;

    if (stopped()) return platform::cancelled();
    while (true) {
        auto chunk = digest.next_buffer();
        auto count = response->read(chunk);
        if (!count) {
            if (refused.load()) return std::unexpected(*parts->frontier.failure());
            if (stopped()) return platform::cancelled();
            return failure(fmt::format("The download was interrupted. {}", count.error()));
        }
        if (*count == 0) break;
        if (*count > limit - received) {
            return failure(fmt::format(
                "The download was larger than announced — more than {} arrived. Check the connection and try again.",
                engine::format_size(limit)));
        }
        if (auto written = partial.write_all(chunk.first(*count)); !written) {
            return failure(fmt::format("Could not write the download to disk. {}", written.error()));
        }
        digest.hand_over(*count);
        received += *count;
        progress.received(received);
        if (stopped()) return platform::cancelled();
        if (refused.load()) return std::unexpected(*parts->frontier.failure());
    }

    if (expected_length != 0 && received != expected_length) {
        return failure(fmt::format(
            "The download stopped early — {} of {} arrived. Check the connection and try again.",
            arrived_text(received), engine::format_size(expected_length)));
    }
    // NOTE: no archive is empty. With no length to hold it to, an empty body
    // is a reply cut before its first byte, not a file to check the signature of.
    if (received == 0) {
        return failure("The download stopped early — 0 bytes arrived. Check the connection and try again.");
    }
    auto written = digest.finish();
    if (parts) {
        if (refused.load()) return std::unexpected(*parts->frontier.failure());
        auto proven = checker->finish();
        if (!proven) return std::unexpected(parts_refusal(proven.error()));
        parts->frontier.advance(*proven);
    }
    auto archive = partial.become(archive_name);
    if (!archive) return failure(fmt::format("Could not finalise the download. {}", archive.error()));
    archive->remember_written_digest(written);
    return archive;
}

}  // namespace

platform::Result<ArchiveFile> download_archive(const RunContext& run, platform::HttpClient& http,
                                               const std::string& url, const ArchiveSpot& spot,
                                               std::uint64_t expected_length, const ProvenParts* parts) {
    auto archive = transfer(run, http, url, spot, expected_length, parts);
    // The reader learns how the download ended, whichever way it did.
    if (parts) parts->frontier.end(archive ? platform::Status() : std::unexpected(archive.error()));
    return archive;
}

}  // namespace payload

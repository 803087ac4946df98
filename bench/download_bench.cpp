// Downloads one archive with the setup program's own download engine and
// prints "SECONDS BYTES" on standard output. Driven by download_bench.sh.
//
//   download_bench URL CA_BUNDLE ARCHIVE_PATH EXPECTED_LENGTH
#include <fcntl.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "engine/progress.hpp"
#include "engine/settings.hpp"
#include "payload/download.hpp"

namespace {

// Reports are formatted as in a real run, then dropped.
class DiscardingPage : public engine::PageChannel {
public:
    // Nothing is counted or kept, so the run's only output is the final line.
    void emit(std::string_view, const std::string&) noexcept override {}
};

}  // namespace

int main(int argc, char** argv) {
    // Exit status 2 marks a usage error, 1 a failed download and 0 success.
    if (argc != 5) {
        std::fprintf(stderr, "usage: download_bench URL CA_BUNDLE ARCHIVE_PATH EXPECTED_LENGTH\n");
        return 2;
    }
    engine::InstallSettings settings;
    settings.ca_bundle = argv[2];
    std::filesystem::path archive = argv[3];
    // A bare name such as "a.tar.gz" has no parent path, so the archive goes into the current
    // directory "."; "/tmp/x/a.tar.gz" goes into "/tmp/x".
    auto folder_path = archive.has_parent_path() ? archive.parent_path() : std::filesystem::path(".");
    // The folder is given both as a path and as a directory descriptor, opened read-only and
    // close-on-exec.
    payload::WorkingFolder folder(folder_path,
                                  platform::FileDescriptor(open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    // strtoull reads base 10, and text that is not a number gives 0.
    std::uint64_t expected = std::strtoull(argv[4], nullptr, 10);
    engine::ProgressReporter reporter(std::make_shared<DiscardingPage>());
    engine::StepPlan plan{{{"download", "Downloading", 1}}, 1};
    // Never set, so the download runs until it finishes or fails.
    std::atomic<bool> cancel{false};

    // The clock starts before the HTTP client is built, so setting it up counts toward the
    // seconds.
    auto started = std::chrono::steady_clock::now();
    platform::HttpClient http;
    const auto name = archive.filename().string();
    auto done = payload::download_archive({reporter, plan, cancel, settings}, http, argv[1], {folder, name}, expected);
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!done) {
        std::fprintf(stderr, "download_bench: %s\n", done.error().message().c_str());
        return 1;
    }
    // BYTES is the size of the file on disk, not the expected length given.
    std::printf("%.6f %ju\n", seconds, static_cast<std::uintmax_t>(std::filesystem::file_size(archive)));
    return 0;
}

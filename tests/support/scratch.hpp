#pragma once

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/progress.hpp"
#include "platform/remove_tree.hpp"

namespace test_support {

// A fresh folder under the temporary folder (TMPDIR), removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tessarine-test-XXXXXX").string();
        // NOTE: mkdtemp returns null when it fails; stop here rather than hand
        // the tests a folder that does not exist.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    // Removed as the program removes its own trees, so that a test that
    // leaves read-only folders behind, run as an ordinary user, leaves nothing.
    ~ScratchFolder() { (void)platform::remove_tree(path_); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes `content` as the whole file, making the folders above it first.
inline void write_file(const std::filesystem::path& path, std::string_view content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// The file's bytes, or nothing when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `path` as a shell word.
inline std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Returns once a write to `file` would move its change time: file times come
// from the system's coarse clock, which may still read the moment of the
// file's last change for a few milliseconds.
inline void await_next_change_time(const std::filesystem::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return;
    auto later = [](const timespec& a, const timespec& b) {
        return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
    };
    timespec now {};
    do {
        std::this_thread::yield();
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    } while (!later(now, status.st_ctim));
}

// A shell script standing in for a system tool; returns its path.
inline std::string write_tool(const std::filesystem::path& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
}

// Keeps every record the engine sends to the page, as parsed JSON.
class RecordingChannel : public engine::PageChannel {
public:
    void emit(std::string_view event, const std::string& payload) noexcept override {
        std::lock_guard lock(lock_);
        events_.emplace_back(event);
        records_.push_back(nlohmann::ordered_json::parse(payload));
        payloads_.push_back(payload);
    }
    std::vector<nlohmann::ordered_json> records() const {
        std::lock_guard lock(lock_);
        return records_;
    }
    std::vector<std::string> payloads() const {
        std::lock_guard lock(lock_);
        return payloads_;
    }
    std::vector<std::string> events() const {
        std::lock_guard lock(lock_);
        return events_;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> events_;
    std::vector<std::string> payloads_;
    std::vector<nlohmann::ordered_json> records_;
};

}  // namespace test_support

#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/progress.hpp"

namespace test_support {

// A fresh folder under the temporary folder, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tessarine-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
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

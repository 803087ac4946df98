#pragma once

#include <filesystem>

#include "platform/result.hpp"

namespace payload {

inline constexpr const char* WORKING_FOLDER_NAME = "Tessarine Studio Setup";

// The working folder of one run, locked against every other run for as long
// as this object lives. The lock is an exclusive flock on the folder itself,
// so it also ends when the process dies, however it dies.
class WorkingFolder {
public:
    WorkingFolder(std::filesystem::path path, int locked_fd) : path_(std::move(path)), fd_(locked_fd) {}
    ~WorkingFolder();
    WorkingFolder(WorkingFolder&& other) noexcept;
    WorkingFolder& operator=(WorkingFolder&& other) noexcept;
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

// The temporary folder (following TMPDIR) joined with the working folder's
// name, created with its parents when missing (the folder itself private to
// this user) and never removed afterwards. Refuses a folder that is a link,
// belongs to another user or that others may write to, and one that another
// run holds.
[[nodiscard]] platform::Result<WorkingFolder> create_working_folder();

}  // namespace payload

#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

namespace test_support {

// A drive of `bytes` (a tmpfs) mounted on `folder`, which is created, for as
// long as this object lives. Only root may mount; where mounting fails,
// `unavailable()` says why and tests skip with that reason.
class SmallDrive {
public:
    SmallDrive(const std::filesystem::path& folder, std::uint64_t bytes) : folder_(folder) {
        if (::geteuid() != 0) {
            why_ = "mounting a small drive needs root";
            return;
        }
        std::filesystem::create_directories(folder_);
        const auto options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tessarine-test", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            why_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~SmallDrive() {
        // NOTE: detached, so that a file a failed test left open cannot keep it mounted.
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDrive(const SmallDrive&) = delete;
    SmallDrive& operator=(const SmallDrive&) = delete;

    // Empty when the drive is mounted.
    const std::string& unavailable() const { return why_; }
    const std::filesystem::path& path() const { return folder_; }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string why_;
};

}  // namespace test_support

/*
 * Reads the user's folders from environment variables at each call, with a fixed fallback.
 */
#include "platform/environment.hpp"

#include <cstdlib>

namespace platform {

std::filesystem::path temporary_folder_from_environment() {
    // The first name that is set wins, even when its value is empty.
    for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
        if (const char* folder = std::getenv(name)) return folder;
    }
    return "/tmp";
}

std::filesystem::path home_folder_from_environment() {
    const char* home = std::getenv("HOME");
    return home != nullptr ? std::filesystem::path(home) : std::filesystem::path();
}

}  // namespace platform

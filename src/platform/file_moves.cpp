// NOTE: the atomic exchange is an extension on both systems that have it, and
// the C library shows it only to programs that ask for extensions: renameat2
// on Linux, renameatx_np on macOS. Asked for here, before any header, so that
// a build with strict standard settings still has it.
#if defined(__linux__) && !defined(_GNU_SOURCE)
#define _GNU_SOURCE
#elif defined(__APPLE__) && !defined(_DARWIN_C_SOURCE)
#define _DARWIN_C_SOURCE
#endif

#include "platform/file_moves.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

// Without the exchange, replacing an installed copy takes two renames, and a
// run that ends between them leaves the copy under its hidden name; a system
// that has the exchange must not lose it to a build setting.
#if defined(__linux__) && !defined(RENAME_EXCHANGE)
#error "renameat2 with RENAME_EXCHANGE is not declared (glibc 2.28 or later declares it in <stdio.h>)"
#elif defined(__APPLE__) && !defined(RENAME_SWAP)
#error "renameatx_np with RENAME_SWAP is not declared (the macOS 10.12 SDK or later declares it in <stdio.h>)"
#endif

namespace platform {
namespace {

Status outcome(int returned) {
    if (returned != 0) return status_of({errno, std::generic_category()});
    return {};
}

Status exchange_at(int first_folder, const char* first, int second_folder, const char* second) {
#if defined(__linux__)
    return outcome(::renameat2(first_folder, first, second_folder, second, RENAME_EXCHANGE));
#elif defined(__APPLE__)
    return outcome(::renameatx_np(first_folder, first, second_folder, second, RENAME_SWAP));
#else
    // Other systems have no exchange: callers move the two one at a time.
    (void)first_folder;
    (void)first;
    (void)second_folder;
    (void)second;
    return status_of(std::make_error_code(std::errc::operation_not_supported));
#endif
}

}  // namespace

Status rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
    return outcome(::renameat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str()));
}

Status exchange_paths(const std::filesystem::path& first, const std::filesystem::path& second) {
    return exchange_at(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str());
}

Status rename_in_folder(int folder, const std::string& from, const std::string& to) {
    return outcome(::renameat(folder, from.c_str(), folder, to.c_str()));
}

Status exchange_in_folder(int folder, const std::string& first, const std::string& second) {
    return exchange_at(folder, first.c_str(), folder, second.c_str());
}

}  // namespace platform

#include "platform/file_moves.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>

#if defined(__APPLE__)
#include <stdio.h>  // renamex_np
#endif

namespace platform {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

std::error_code rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return last_error();
    return {};
}

std::error_code exchange_paths(const std::filesystem::path& first, const std::filesystem::path& second) {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
    if (renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) != 0) return last_error();
    return {};
#elif defined(__APPLE__) && defined(RENAME_SWAP)
    if (renamex_np(first.c_str(), second.c_str(), RENAME_SWAP) != 0) return last_error();
    return {};
#else
    (void)first;
    (void)second;
    return std::make_error_code(std::errc::operation_not_supported);
#endif
}

}  // namespace platform

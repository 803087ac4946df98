/*
 * Locks a folder for this run through platform::lock_folder, turning a lock held elsewhere into
 * the message that another setup is running and any other failure into the caller's prefix
 * followed by the system's text with its error code kept.
 */
#include "payload/run_lock.hpp"

#include <fmt/format.h>

#include "engine/progress.hpp"

namespace payload {

platform::Result<platform::LockedFolder> lock_for_this_run(std::filesystem::path folder,
                                                           platform::FileDescriptor descriptor,
                                                           std::string_view failure_prefix) {
    auto locked = platform::lock_folder(std::move(folder), std::move(descriptor));
    if (locked) return std::move(*locked);
    // This case returns only the text; the would-block code is not passed on.
    if (locked.error().code() == std::errc::operation_would_block) {
        return platform::failure(fmt::format("Another {} setup is already running. Let it finish, then try again.",
                                             engine::PRODUCT_NAME));
    }
    return platform::failure(fmt::format("{}{}", failure_prefix, locked.error().message()), locked.error().code());
}

}  // namespace payload

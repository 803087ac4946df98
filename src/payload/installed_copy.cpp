#include "payload/installed_copy.hpp"

#include <fmt/format.h>

#include "engine/product.hpp"
#include "platform/removable_tree.hpp"
#include "platform/running_processes.hpp"

namespace payload {

platform::Status check_copy_not_open(const std::filesystem::path& bundle) {
    auto running = TRY(platform::processes_running_from(bundle));
    if (!running.empty()) {
        return platform::failure(fmt::format("{} is open. Quit it, then try again.", engine::PRODUCT_NAME));
    }
    return {};
}

platform::Status check_copy_replaceable(const std::filesystem::path& applications) {
    if (auto closed = check_copy_not_open(applications / engine::BUNDLE_NAME); !closed) return closed;
    // NOTE: found out here, not by the moves: a copy that cannot be moved
    // aside or removed would otherwise leave a hidden folder of the whole
    // bundle's size beside it at every run.
    if (!platform::user_may_remove_tree(applications, engine::BUNDLE_NAME)) {
        return platform::failure(fmt::format(
            "The copy of {} in {} belongs to another user. Ask them (or an administrator) to update it or "
            "remove it, then try again.",
            engine::PRODUCT_NAME, applications.string()));
    }
    return {};
}

}  // namespace payload

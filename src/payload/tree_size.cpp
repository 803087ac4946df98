/*
 * Sizes a folder tree by opening it and handing it to walk_tree with no judge, so only regular
 * files are counted.
 */
#include "payload/tree_size.hpp"

#include <fcntl.h>

#include <algorithm>
#include <thread>

#include "payload/tree_walk.hpp"

namespace payload {
namespace {

// More walkers than this only queue up behind the disk.
constexpr unsigned MOST_WALKERS = 4;

}  // namespace

unsigned all_walkers() {
    // hardware_concurrency may report 0, which the clamp lifts to one walker.
    return std::clamp(std::thread::hardware_concurrency(), 1u, MOST_WALKERS);
}

std::uint64_t tree_size(const std::filesystem::path& folder) {
    return tree_size(folder, all_walkers());
}

std::uint64_t tree_size(const std::filesystem::path& folder, unsigned walkers) {
    platform::FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.is_open()) return 0;
    return walk_tree(std::move(fd), {.walkers = walkers}).bytes;
}

}  // namespace payload

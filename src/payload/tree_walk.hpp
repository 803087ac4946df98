#pragma once

// A walk of a folder tree, spread over threads, that sizes and judges its entries.

#include <sys/stat.h>

#include <cstdint>
#include <string_view>

#include "platform/durability.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/stop_source.hpp"

namespace payload {

// How to walk a tree.
struct TreeWalk {
    // Threads that share the folders, the calling one included.
    unsigned walkers = 1;
    // With a judge, every entry's status is read and judged (the top folder's
    // too); the walk then says whether all passed and every folder could be
    // read whole. Without one, only regular files are looked at, by the kind
    // the listing gives where the system and the file system give it, else
    // by their status.
    bool (*judge)(const struct stat& status) = nullptr;
    // With a judge: every folder and regular file (the top folder too) gets
    // the modes every user may read by: folders 0755, files 0755 where their
    // owner may run them, else 0644. A mode that cannot be set is unfit.
    bool share_modes = false;
    // With a judge and this: every folder and regular file (the top folder
    // too) is handed over to the drive; one that cannot be is unfit.
    const platform::Durability* durability = nullptr;
    // When given, the walk gives up as soon as it can once a stop is asked for.
    const platform::StopSource* stop = nullptr;
    // A folder of this name directly in the top folder is left out.
    std::string_view leave_out{};
};

struct TreeTally {
    std::uint64_t bytes = 0;  // of the regular files
    bool all_judged_fit = true;
    bool stopped = false;
};

// Walks every entry below the open folder `folder`, never following a symbolic link: entries that vanish or cannot be
// read count 0 bytes (and, with a judge, as unfit). No recursion: an
// explicit stack of open folders, so no depth the tree chooses can exhaust a
// thread's stack; a folder that cannot be opened for lack of descriptors is
// one that cannot be read.
TreeTally walk_tree(platform::FileDescriptor folder, const TreeWalk& how);

}  // namespace payload

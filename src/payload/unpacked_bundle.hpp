#pragma once

// The checks an unpacked bundle must pass before it may move into place.

#include <cstdint>
#include <filesystem>

#include "platform/durability.hpp"
#include "platform/result.hpp"

namespace payload {

// An installed bundle counts as present when its Contents/Info.plist is a
// regular file (links followed).
bool has_bundle_info(const std::filesystem::path& bundle);

// One walk of an unpacked bundle: its size and whether it may move on.
struct BundleSurvey {
    // Bytes of the regular files below it, as tree_size counts them; 0 when
    // it is not a folder that could be opened.
    std::uint64_t bytes = 0;
    platform::Status verdict;
};

// What an unpacked bundle must be before it may move into Applications:
// a real folder, not a link, holding Contents/Info.plist as a regular file
// (else "The download did not contain the application it should have."), and
// nothing below it that the system would honour beyond plain files: no device
// nodes, named pipes or sockets, no set-user-ID or set-group-ID file, nothing
// owned by another user (else "The download did not unpack cleanly. Nothing
// was changed."). Links inside are allowed and never followed. A tree deeper
// than the process may hold folders open is refused as not clean. The walk
// that checks also sizes the bundle, spread over `walkers` threads, and with
// `durability` hands every file and folder of it to the drive.
BundleSurvey survey_unpacked_bundle(const std::filesystem::path& bundle, unsigned walkers,
                                    const platform::Durability* durability = nullptr);

}  // namespace payload

#pragma once

#include <filesystem>

#include "platform/result.hpp"

namespace payload {

// What an unpacked bundle must be before it may move into Applications:
// a real folder, not a link, holding Contents/Info.plist as a regular file
// (else "The download did not contain the application it should have."), and
// nothing below it that the system would honour beyond plain files: no device
// nodes, named pipes or sockets, no set-user-ID or set-group-ID file, nothing
// owned by another user (else "The download did not unpack cleanly. Nothing
// was changed."). Links inside are allowed and never followed. A tree deeper
// than the process may hold folders open is refused as not clean.
[[nodiscard]] platform::Status check_unpacked_bundle(const std::filesystem::path& bundle);

}  // namespace payload

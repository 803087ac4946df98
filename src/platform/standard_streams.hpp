#pragma once

// The three standard streams, kept in their places.

namespace platform {

// Standard input, output or error found closed are opened on /dev/null, so
// that no file this program opens later takes their numbers: progress lines
// must never land in a download.
void hold_standard_streams();

}  // namespace platform

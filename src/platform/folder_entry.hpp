#pragma once

// Names in a folder's listing that are not entries of it.

namespace platform {

// "." and "..": the folder itself and its parent.
inline bool is_dot_entry(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace platform

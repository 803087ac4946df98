#pragma once

// Reading, writing and duplicating open descriptors, each retried after an
// interruption by a signal, so that no caller writes its own loop.

#include <cstddef>
#include <span>

#include "platform/file_descriptor.hpp"
#include "platform/result.hpp"

namespace platform {

// Writes every byte of `bytes` to `fd`. A failure carries the system's code
// and text; how much was written before it is unknown.
[[nodiscard]] Status write_all(int fd, std::span<const char> bytes);

// Reads what is there, at most `buffer.size()` bytes, into `buffer`: the
// number of bytes read, 0 at the end of the file.
[[nodiscard]] Result<std::size_t> read_some(int fd, std::span<char> buffer);

// Lets writes to `fd` return at once when they cannot go on, rather than
// wait for room.
[[nodiscard]] Status never_block(int fd);

// A second descriptor of the same open file, closed when this program starts
// another (a plain dup would leave it open in the child).
[[nodiscard]] Result<FileDescriptor> duplicate(int fd);

}  // namespace platform

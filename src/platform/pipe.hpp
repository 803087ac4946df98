#pragma once

// Pipes between this program and the programs it starts.

#include <cstddef>
#include <functional>
#include <span>

#include "platform/file_descriptor.hpp"
#include "platform/result.hpp"

namespace platform {

struct PipeEnds {
    FileDescriptor read;
    FileDescriptor write;
};

// A pipe whose ends no program we start inherits unless it is handed one.
[[nodiscard]] Result<PipeEnds> make_pipe();

// The same, holding up to `bytes` in flight where the system lets it grow
// (best effort), so that writer and reader each move large pieces at a time
// instead of taking turns over a few pages. Its write end never blocks (see
// write_all_to_pipe); its read end, for another program, does.
[[nodiscard]] Result<PipeEnds> make_wide_pipe(std::size_t bytes);

// From now on, writing to a pipe whose reader has gone is an error that the
// writer sees, never a signal that ends this process. Process-wide; this
// program never wants that signal.
void ignore_broken_pipe_signal();

enum class PipeWrite { written, reader_gone, stopped };

// Writes all of `bytes` to the write end of a wide pipe; `reader_gone` once
// nobody reads the pipe any more (needs ignore_broken_pipe_signal). While the
// pipe is full it asks `keep_going` a few times a second and gives up with
// `stopped` when told to, so that a reader that stalls cannot hold the
// writer for ever.
[[nodiscard]] Result<PipeWrite> write_all_to_pipe(int fd, std::span<const char> bytes,
                                                  const std::function<bool()>& keep_going);

}  // namespace platform

#pragma once

// The BLAKE2b-512 digest of an open file.

#include <array>
#include <filesystem>
#include <functional>
#include <span>

#include "platform/result.hpp"

namespace payload {

using Blake2b512 = std::array<unsigned char, 64>;

// The BLAKE2b-512 digest of the file's bytes, read front to back in fixed-size
// chunks so memory use does not grow with the file. The failure text is the
// operating system's description ("No such file or directory").
[[nodiscard]] platform::Result<Blake2b512> blake2b512_of_file(const std::filesystem::path& path);

// Hands every byte of the file open at `descriptor`, from its first and in
// pieces of a fixed size, to `take`, which may refuse; the file position is
// left unchanged. The failure is `take`'s, or the system's text.
[[nodiscard]] platform::Status read_from_start(int descriptor,
                                               const std::function<platform::Status(std::span<const char>)>& take);

// The same for the file open at `descriptor`, read from its first byte
// whatever its file position; the position is left unchanged.
[[nodiscard]] platform::Result<Blake2b512> blake2b512_of_descriptor(int descriptor);

}  // namespace payload

#pragma once

// The BLAKE2b-512 digest of an open file.

#include <array>
#include <filesystem>

#include "platform/result.hpp"

namespace payload {

using Blake2b512 = std::array<unsigned char, 64>;

// The BLAKE2b-512 digest of the file's bytes, read front to back in fixed-size
// chunks so memory use does not grow with the file. The failure text is the
// operating system's description ("No such file or directory").
[[nodiscard]] platform::Result<Blake2b512> blake2b512_of_file(const std::filesystem::path& path);

// The same for the file open at `descriptor`, read from its first byte
// whatever its file position; the position is left unchanged.
[[nodiscard]] platform::Result<Blake2b512> blake2b512_of_descriptor(int descriptor);

}  // namespace payload

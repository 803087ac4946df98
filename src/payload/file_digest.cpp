/*
 * Hashes a file's bytes with BLAKE2b-512 through libsodium's generic hash. read_from_start does
 * the reading: it uses pread from offset zero in 256 KiB chunks and hands each chunk to a
 * callback, which may stop the read by failing. blake2b512_of_descriptor supplies a callback that
 * updates the hash state, and blake2b512_of_file only opens a path and passes its descriptor on.
 */
#include "payload/file_digest.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/file_descriptor.hpp"

namespace payload {
namespace {

// Large enough that system calls cost nothing next to hashing, small enough
// to stay in the cache.
constexpr std::size_t CHUNK_BYTES = 256 * 1024;

}  // namespace

platform::Result<Blake2b512> blake2b512_of_file(const std::filesystem::path& path) {
    platform::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return platform::system_failure("", errno);
    return blake2b512_of_descriptor(file.get());
}

platform::Status read_from_start(int descriptor,
                                 const std::function<platform::Status(std::span<const char>)>& take) {
#if defined(POSIX_FADV_SEQUENTIAL)
    (void)::posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);  // a hint only; macOS has none
#endif
    auto buffer = std::make_unique_for_overwrite<char[]>(CHUNK_BYTES);
    off_t offset = 0;
    while (true) {
        // pread with an explicit offset leaves the descriptor's own file position untouched. A
        // short read only moves the offset on by what arrived.
        const ssize_t got = ::pread(descriptor, buffer.get(), CHUNK_BYTES, offset);
        if (got < 0) {
            // An interrupted read is retried at the same offset.
            if (errno == EINTR) continue;
            return platform::system_failure("", errno);
        }
        // End of file. An empty file hands nothing to take and succeeds.
        if (got == 0) return {};
        TRY(take({buffer.get(), static_cast<std::size_t>(got)}));
        offset += got;
    }
}

platform::Result<Blake2b512> blake2b512_of_descriptor(int descriptor) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, sizeof(Blake2b512));
    TRY(read_from_start(descriptor, [&state](std::span<const char> bytes) -> platform::Status {
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        return {};
    }));
    Blake2b512 digest;
    crypto_generichash_final(&state, digest.data(), digest.size());
    return digest;
}

}  // namespace payload

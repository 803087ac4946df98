// Preloaded into the setup program by `kill_test --no-exchange`: makes the
// atomic exchange of two paths fail as on a file system without it, so that
// placement takes its fallback of two renames. Every other rename goes through.
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace {
// NOTE: spelled out rather than taken from <stdio.h>, whose declaration of
// renameat2 would clash with this definition's exception specification.
constexpr unsigned RENAME_EXCHANGE_FLAG = 1u << 1;
}  // namespace

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
    if (flags & RENAME_EXCHANGE_FLAG) {
        errno = EINVAL;
        return -1;
    }
    return static_cast<int>(syscall(SYS_renameat2, from_dir, from, to_dir, to, flags));
}

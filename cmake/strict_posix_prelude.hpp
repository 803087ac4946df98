// Included first into every source the strict POSIX check compiles.
//
// NOTE: libstdc++ on glibc calls a few GNU functions inline from its own
// headers (timed waits and locks on a given clock, the futex behind atomic
// waits), and strict POSIX hides their declarations. They are declared here
// as glibc declares them, and nothing else, so any other GNU-only call in our
// own sources still fails to compile.
#pragma once

#include <pthread.h>
#include <time.h>

extern "C" {
int pthread_cond_clockwait(pthread_cond_t*, pthread_mutex_t*, clockid_t, const struct timespec*) noexcept;
int pthread_mutex_clocklock(pthread_mutex_t*, clockid_t, const struct timespec*) noexcept;
int pthread_rwlock_clockrdlock(pthread_rwlock_t*, clockid_t, const struct timespec*) noexcept;
int pthread_rwlock_clockwrlock(pthread_rwlock_t*, clockid_t, const struct timespec*) noexcept;
long syscall(long, ...) noexcept;
}

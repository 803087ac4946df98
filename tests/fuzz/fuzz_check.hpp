#pragma once

#include <cstdio>
#include <cstdlib>

// A broken promise of the code under test is a crash to the fuzzer: print
// what was expected and abort, so libFuzzer saves the input.
#define FUZZ_CHECK(condition, what)                                                           \
    do {                                                                                      \
        if (!(condition)) {                                                                   \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, __FILE__, __LINE__); \
            std::abort();                                                                     \
        }                                                                                     \
    } while (false)

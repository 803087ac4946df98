#pragma once

#include <cstdlib>
#include <string>

#include "platform/gzip_decoder.hpp"

namespace test_support {

// The tar and the gzip decoder that the unpacking tests use: the system's tar
// and the fastest decoder of this build, unless ctest runs the tests again
// with TESSARINE_TEST_TAR or TESSARINE_TEST_INFLATER naming others (bsdtar,
// zlib), so that every pairing a Mac may have is tried here.
inline std::string tar_under_test() {
    const char* tar = std::getenv("TESSARINE_TEST_TAR");
    return tar != nullptr && *tar != '\0' ? tar : "/usr/bin/tar";
}

inline platform::InflaterKind inflater_under_test() {
    const char* name = std::getenv("TESSARINE_TEST_INFLATER");
    for (auto kind : platform::built_inflaters()) {
        if (name != nullptr && platform::inflater_name(kind) == name) return kind;
    }
    return platform::built_inflaters().front();
}

}  // namespace test_support

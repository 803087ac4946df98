#include "engine/progress.hpp"

#include <gtest/gtest.h>

#include "engine/manifest.hpp"

namespace engine {
namespace {

TEST(FormatSize, UsesBinaryUnitsWithDecimalLabels) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "1 KB"},
        {1023, "1 KB"},
        {1536, "2 KB"},
        {2560, "2 KB"},  // halfway goes to the even neighbour
        {1048575, "1024 KB"},
        {1048576, "1 MB"},
        {734003200, "700 MB"},
        {1073741823, "1024 MB"},
        {1073741824, "1.0 GB"},
        {1400000000, "1.3 GB"},
        {18446744073709551615ULL, "17179869184.0 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace engine

#include "platform/stop_source.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace platform {
namespace {

using namespace std::chrono_literals;

// Far longer than any test may take: a sleeper that returns was woken.
constexpr auto FOR_EVER = std::chrono::duration_cast<std::chrono::milliseconds>(24h);

TEST(StopSource, WakesEverySleeperAtOnce) {
    StopSource stop;
    std::atomic<int> woken_by_stop{0};
    std::vector<std::thread> sleepers;
    for (int i = 0; i < 3; ++i) {
        sleepers.emplace_back([&] {
            if (stop.wait_for(FOR_EVER)) ++woken_by_stop;
        });
    }
    EXPECT_FALSE(stop.stop_requested());
    stop.request_stop();
    for (auto& sleeper : sleepers) sleeper.join();
    EXPECT_EQ(woken_by_stop.load(), 3);
    EXPECT_TRUE(stop.stop_requested());
}

TEST(StopSource, SaysWhetherTheSleepEndedByAStop) {
    StopSource stop;
    EXPECT_FALSE(stop.wait_for(1ms));
    stop.request_stop();
    stop.request_stop();  // asked twice: still one stop
    EXPECT_TRUE(stop.stop_requested());
    EXPECT_TRUE(stop.wait_for(FOR_EVER));  // asked before the sleep: no sleep at all
}

}  // namespace
}  // namespace platform

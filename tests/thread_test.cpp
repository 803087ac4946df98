#include "platform/thread.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "support/thread_stack.hpp"

namespace platform {
namespace {

using test_support::current_thread_shape;
using test_support::EIGHT_MIB;
using test_support::ThreadShape;

// With the default a Mac has, only a thread that asks gets a main thread's stack.
TEST(ThreadStack, AThreadGetsTheStackItAsksForWhateverTheDefault) {
    test_support::DefaultThreadStack mac_like(test_support::MAC_THREAD_STACK);

    ThreadShape unasked;
    std::thread([&] { unasked = current_thread_shape(); }).join();
    EXPECT_LT(unasked.stack_bytes, EIGHT_MIB) << "the default did not take: this test would prove nothing";

    ThreadShape joined;
    ASSERT_TRUE(run_on_thread_with_stack(EIGHT_MIB, [&] { joined = current_thread_shape(); }));
    EXPECT_GE(joined.stack_bytes, EIGHT_MIB);
    EXPECT_FALSE(joined.detached);

    // Shared with the thread, which may still be returning when the test reads it.
    auto detached = std::make_shared<std::promise<ThreadShape>>();
    ASSERT_TRUE(start_detached_thread_with_stack(EIGHT_MIB, [detached] { detached->set_value(current_thread_shape()); }));
    auto shape = detached->get_future().get();
    EXPECT_GE(shape.stack_bytes, EIGHT_MIB);
    EXPECT_TRUE(shape.detached);
}

TEST(ThreadStack, AStackTooSmallToStartIsRefusedWithTheSystemsText) {
    bool ran = false;
    EXPECT_EQ(run_on_thread_with_stack(1, [&] { ran = true; }), failure("Invalid argument"));
    EXPECT_EQ(start_detached_thread_with_stack(1, [&] { ran = true; }), failure("Invalid argument"));
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace platform

// The shell's pool of threads for blocking work: an installation runs on it.

#include "shell/thread_pool.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "support/thread_stack.hpp"

namespace {

using test_support::ThreadShape;

// A Mac gives a thread started without a size 512 KiB; a pool task must
// still get a main thread's 8 MiB.
TEST(ThreadPool, ATaskGetsAnEightMiBStackWhateverTheDefault) {
    test_support::DefaultThreadStack mac_like(test_support::MAC_THREAD_STACK);
    shell::ThreadPool pool;
    auto shape = std::make_shared<std::promise<ThreadShape>>();
    ASSERT_TRUE(pool.spawn([shape] { shape->set_value(test_support::current_thread_shape()); }));
    auto seen = shape->get_future().get();
    EXPECT_GE(seen.stack_bytes, test_support::EIGHT_MIB);
    EXPECT_TRUE(seen.detached);
}

}  // namespace

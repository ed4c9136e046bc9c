#include <gtest/gtest.h>

#include <latch>
#include <pthread.h>
#include <stdexcept>
#include <string>

#include "framework/os/running_threads.hpp"
#include "framework/os/thread.hpp"

namespace os = framework::os;

namespace {

struct SetOnDestruction {
    bool& flag;
    ~SetOnDestruction() { flag = true; }
};

}  // namespace

// However a body ends early, the thread unwinds its stack, ends, and can be
// joined; only an exception is reported. pthread_exit() and a cancellation
// unwind by a forced exception that the thread's boundary must let through.
TEST(Thread, EndsEarlyWithItsStackUnwound)
{
    struct Row {
        const char* name;
        void (*end)();
        std::string report;
    };
    const Row rows[] = {
        {"pthread_exit", [] { pthread_exit(nullptr); }, ""},
        {"cancelled", [] {
             (void)pthread_cancel(pthread_self());
             pthread_testcancel();
         }, ""},
        {"exception", [] { throw std::runtime_error("the body failed"); }, "ending early: the body failed\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bool unwound = false;
        bool went_on = false;
        testing::internal::CaptureStderr();
        auto thread = os::Thread::start(
            [&] {
                SetOnDestruction on_exit{unwound};
                row.end();
                went_on = true;
            },
            std::nullopt, "ending early");
        ASSERT_TRUE(thread) << thread.error().text;
        const auto joined = thread->join();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.report);
        ASSERT_TRUE(joined) << joined.error().text;
        EXPECT_TRUE(unwound);
        EXPECT_FALSE(went_on);
    }
}

// A started thread counts until it is joined, and never after: the system
// lists an ending thread a while after its joiner has woken, and a count that
// took the list as it is would now and then see a thread too many.
TEST(RunningThreads, CountAThreadUntilItIsJoined)
{
    const auto before = os::running_thread_count();
    ASSERT_TRUE(before) << before.error().text;
    for (int round = 0; round < 5000; ++round) {
        std::latch released(1);
        auto thread = os::Thread::start([&] { released.wait(); }, std::nullopt, std::nullopt);
        ASSERT_TRUE(thread) << thread.error().text;
        const auto during = os::running_thread_count();
        released.count_down();
        ASSERT_TRUE(thread->join());
        const auto after = os::running_thread_count();
        ASSERT_TRUE(during && after);
        ASSERT_EQ(*during, *before + 1) << "round " << round;
        ASSERT_EQ(*after, *before) << "round " << round;
    }
}

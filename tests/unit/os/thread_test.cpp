#include <gtest/gtest.h>

#include <pthread.h>
#include <stdexcept>
#include <string>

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

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "framework/os/environment.hpp"
#include "framework/os/process.hpp"
#include "framework/os/thread.hpp"

namespace os = framework::os;

// The shell's own defaults hold in its process, and a user's own value wins
// over them; a started program sees only what the user had.
TEST(OwnDefaults, StayInTheProcessAndLeaveTheUsersValues)
{
    ASSERT_EQ(setenv("TT_TEST_USERS", "user", 1), 0);
    ASSERT_EQ(unsetenv("TT_TEST_OWN"), 0);
    os::set_own_default("TT_TEST_OWN", "own");
    os::set_own_default("TT_TEST_USERS", "own");
    EXPECT_EQ(os::environment_variable("TT_TEST_OWN"), "own");
    EXPECT_EQ(os::environment_variable("TT_TEST_USERS"), "user");
    EXPECT_EQ(os::own_defaults(), std::vector<std::string>{"TT_TEST_OWN"});

    const std::string seen = testing::TempDir() + "own-defaults-seen";
    const std::vector<std::string> arguments{
        "-c", "printf '%s|%s' \"${TT_TEST_OWN-unset}\" \"$TT_TEST_USERS\" > \"$0\"", seen};
    auto child = os::spawn("/bin/sh", arguments);
    ASSERT_TRUE(child) << child.error().text;
    auto exit_code = os::wait_for_exit(*child);
    ASSERT_TRUE(exit_code);
    EXPECT_EQ(*exit_code, 0);
    std::ifstream file(seen);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), "unset|user");
}

// Setting the environment while another thread may read it is refused where
// assertions are on (the sanitizer build).
TEST(OwnDefaults, RefusedOnceAnotherThreadRuns)
{
#ifdef NDEBUG
    GTEST_SKIP() << "needs a build with assertions";
#else
    EXPECT_DEATH(
        {
            int never_written[2];
            ASSERT_EQ(pipe(never_written), 0);
            auto thread = os::Thread::start(
                [&] {
                    char byte;
                    (void)read(never_written[0], &byte, 1);  // blocks until the process ends
                },
                std::nullopt, std::nullopt);
            ASSERT_TRUE(thread);
            os::set_own_default("TT_TEST_LATE", "late");
        },
        "before other threads start");
#endif
}

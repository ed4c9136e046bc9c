/*
 * Tests setup_app_with_update_thread, which titles the main window, hands a closure to its native
 * web view and starts one update thread. UpdateThreadProbe gives it an update body that counts
 * runs. On the first run, the body reports the thread id and whether its handle is valid, through
 * a promise the test awaits with a timeout. The cases cover a present main window, a missing one,
 * repeated setup hook runs through ApplicationCore, and a death test that leaves no address space
 * for the thread.
 */
#include <atomic>
#include <chrono>
#include <future>
#include <sys/resource.h>
#include <thread>

#include <gtest/gtest.h>

#include "lib/setup_app.hpp"
#include "recording_backend.hpp"

namespace {

// Counts update threads and tells the test where the first one ran.
struct UpdateThreadProbe {
    // Both members are shared pointers, so the lambda from body() keeps them alive on the update
    // thread even after the probe is gone.
    std::shared_ptr<std::atomic<int>> started = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::promise<std::pair<std::thread::id, bool>>> first =
        std::make_shared<std::promise<std::pair<std::thread::id, bool>>>();

    UpdateThreadBody body()
    {
        return [started = started, first = first](framework::ApplicationHandle app) {
            // fetch_add returns the previous count, so only the first run sets the promise. A
            // second set_value would throw.
            if (started->fetch_add(1) == 0)
                first->set_value({std::this_thread::get_id(), app.is_valid()});
        };
    }
};

TEST(SetupApp, TitlesTheMainWindowSwitchesOffTheMenuAndStartsOneUpdateThread)
{
    RecordedApplication application;
    UpdateThreadProbe probe;
    EXPECT_TRUE(setup_app_with_update_thread(application.handle(), probe.body()));
    // Title and web view work are posted to the UI queue, so they appear only after this call.
    application.backend->run_posted_tasks();

    using Titles = std::vector<std::pair<std::string, std::string>>;
    // The title joins a fixed name with v and the package version 3.3.7.
    EXPECT_EQ(application.backend->titles, (Titles{{"main", "Pemmel工作台 v3.3.7"}}));
    EXPECT_EQ(application.backend->webview_closures, std::vector<std::string>{"main"});
    auto first = probe.first->get_future();
    ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto [thread, handle_is_valid] = first.get();
    // The body runs on a thread of its own, not on the caller's.
    EXPECT_NE(thread, std::this_thread::get_id());
    EXPECT_TRUE(handle_is_valid);
    EXPECT_EQ(probe.started->load(), 1);
}

TEST(SetupApp, WithoutTheMainWindowOnlyTheUpdateThreadStarts)
{
    // false means the backend has no main window. The window work does nothing, yet setup still
    // returns true.
    RecordedApplication application(false);
    UpdateThreadProbe probe;
    EXPECT_TRUE(setup_app_with_update_thread(application.handle(), probe.body()));
    application.backend->run_posted_tasks();

    EXPECT_TRUE(application.backend->titles.empty());
    EXPECT_TRUE(application.backend->webview_closures.empty());
    auto first = probe.first->get_future();
    EXPECT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(SetupApp, RunsOnceHoweverOftenTheFrameworkIsAsked)
{
    UpdateThreadProbe probe;
    int hook_runs = 0;
    RecordedApplication application(true, [&hook_runs, body = probe.body()](const framework::ApplicationHandle& app) {
        ++hook_runs;
        return setup_app_with_update_thread(app, body);
    });
    // The core runs its hook once and reports success on the later calls too.
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_TRUE(application.core->run_setup_hook());
    application.backend->run_posted_tasks();

    // Each run of the hook starts its thread before it returns: one run, one thread.
    EXPECT_EQ(hook_runs, 1);
    auto first = probe.first->get_future();
    ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(application.backend->titles.size(), 1U);
    EXPECT_EQ(application.backend->webview_closures.size(), 1U);
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TT_ADDRESS_SANITIZER
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define TT_ADDRESS_SANITIZER
#endif
#ifdef TT_ADDRESS_SANITIZER
// Lets the death test skip at run time in AddressSanitizer builds.
constexpr bool is_built_with_address_sanitizer = true;
#else
constexpr bool is_built_with_address_sanitizer = false;
#endif

// No room left for a new thread's stack: the start-up is fatal with exit code 101.
void setup_without_address_space(const framework::ApplicationHandle& app)
{
    // Starts from the current limits so the hard limit is kept; these defaults matter only if
    // getrlimit fails.
    rlimit limit{};
    limit.rlim_cur = 0;
    limit.rlim_max = RLIM_INFINITY;
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = 1;  // below what is mapped already: every new mapping fails
    setrlimit(RLIMIT_AS, &limit);
    (void)setup_app_with_update_thread(app, [](framework::ApplicationHandle) { });
}

TEST(SetupAppDeathTest, AnUpdateThreadThatCannotStartIsFatal)
{
    // AddressSanitizer maps memory for its own books on every allocation, so
    // without address space the child dies in it before the thread start.
    if (is_built_with_address_sanitizer)
        GTEST_SKIP() << "needs a build without AddressSanitizer";
    // The threadsafe style re-executes the test binary for the child. The child therefore starts
    // with normal limits, and only setup_without_address_space lowers them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RecordedApplication application;
    // The child must exit with 101 after writing exactly one line to stderr that names the failed
    // thread start and the OS error number.
    EXPECT_EXIT(setup_without_address_space(application.handle()), testing::ExitedWithCode(101),
                "^failed to spawn thread: .+ \\(os error [0-9]+\\)\n$");
}

}  // namespace

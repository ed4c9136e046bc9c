#include <future>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "recording_backend.hpp"

namespace {

// Keeps the outcome ("success" or the error text) and the thread it arrived on.
struct OutcomeProbe {
    std::optional<std::string> outcome;
    std::thread::id thread;

    framework::OutcomeHandler handler()
    {
        return [this](framework::Result<void> result) {
            outcome = result ? "success" : result.error().text;
            thread = std::this_thread::get_id();
        };
    }
};

// On the UI thread the work runs at once and its outcome, failure included,
// comes before the call returns; nothing waits for the loop.
TEST(UiThreadWork, OnTheUiThreadTheOutcomeComesAtOnce)
{
    for (const bool has_window : {true, false}) {
        RecordedApplication application(has_window);
        const framework::ApplicationHandle app = application.handle();
        const framework::WindowRef main{"main"};
        OutcomeProbe title;
        OutcomeProbe closure;
        app.set_window_title(main, "t", title.handler());
        app.with_native_webview(main, [](framework::NativeWebView&) { }, closure.handler());

        const std::string expected = has_window ? "success" : "window not found";
        EXPECT_EQ(title.outcome, expected);
        EXPECT_EQ(closure.outcome, expected);
        EXPECT_EQ(application.backend->titles.size(), has_window ? 1u : 0u);
    }
}

// From another thread the work is posted: no outcome until the UI thread has
// run it, then the real one, delivered there.
TEST(UiThreadWork, FromAnotherThreadTheOutcomeFollowsTheWork)
{
    RecordedApplication application;
    const framework::ApplicationHandle app = application.handle();
    OutcomeProbe present;
    OutcomeProbe missing;
    std::async(std::launch::async, [&] {
        app.set_window_title(framework::WindowRef{"main"}, "t", present.handler());
        app.set_window_title(framework::WindowRef{"gone"}, "t", missing.handler());
    }).get();
    EXPECT_FALSE(present.outcome);
    EXPECT_FALSE(missing.outcome);
    EXPECT_TRUE(application.backend->titles.empty());

    application.backend->run_posted_tasks();
    EXPECT_EQ(present.outcome, "success");
    EXPECT_EQ(missing.outcome, "window not found");
    EXPECT_EQ(present.thread, std::this_thread::get_id());
    EXPECT_EQ(application.backend->titles.size(), 1u);
}

}  // namespace

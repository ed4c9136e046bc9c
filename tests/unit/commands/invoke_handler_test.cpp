/*
 * Tests run_page_command, which handles a page call by name and answers through the request's
 * reply channel. Call pairs a request with a shared slot that its reply callback fills, so a test
 * can read the answer after the handler returns. FakeOpener supplies the UrlOpener, records the
 * URLs it is handed and can be set to fail. The cases cover unknown names, open_url argument
 * errors and URL filtering, get_token and engine_path, and finally exit_app and confirm_update.
 * Those last two need a RecordedApplication because their effects go through the backend's event
 * loop or the app runtime.
 */
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <framework/app_runtime.hpp>

#include "lib/engine.hpp"
#include "lib/invoke_handler.hpp"
#include "recording_backend.hpp"

using nlohmann::json;

namespace {

// What the reply callback saw: whether the answer was a success, and its JSON value, which is
// either the result or the error text.
struct ReceivedReply {
    bool success = false;
    json value;
};

// One page call whose reply lands in `reply`.
struct Call {
    // Held by a shared pointer because the reply callback keeps its own copy and writes into it.
    // The slot stays empty until an answer arrives.
    std::shared_ptr<std::optional<ReceivedReply>> reply = std::make_shared<std::optional<ReceivedReply>>();
    framework::InvokeRequest request;

    // reply is declared before request, so it is built first and the callback captures an already
    // initialised pointer. Reordering the members would break this.
    Call(std::string command, framework::InvokeBody body, framework::ApplicationHandle app = {})
        : request(command, std::move(body), "main", std::move(app),
                  framework::ReplyChannel(command, [reply = reply](framework::CommandReply answer) {
                      *reply = ReceivedReply{answer.is_success(), answer.value()};
                  }))
    {
    }
};

// A stand-in for the URL opener that records what it was handed.
struct FakeOpener {
    std::vector<std::string> opened;
    std::optional<std::string> failure;

    UrlOpener opener()
    {
        // Captures this, so the FakeOpener must outlive every use of the returned opener. It
        // records the URL before deciding whether to fail, so a failing open still shows as handed
        // over.
        return [this](const std::string& url) -> framework::Result<void> {
            opened.push_back(url);
            if (failure)
                return framework::make_error(*failure);
            return {};
        };
    }
};

TEST(PageCommands, OtherNamesAreNotHandledAndGetNoAnswer)
{
    // Matching is exact: a different case, surrounding spaces, a dash or a newline each make a
    // name unknown. Plugin-style and unrelated names are left alone too.
    const std::vector<std::string> names = {"Exit_app", "exit_app ", " exit_app", "exit-app", "OPEN_URL", "",
                                            "get_token\n", "plugin:app|version", "spawnEngine"};
    for (const auto& name : names) {
        FakeOpener opener;
        Call call(name, json::object());
        EXPECT_FALSE(run_page_command(call.request, opener.opener())) << '"' << name << '"';
        // An unhandled call returns false and must leave its channel unanswered.
        EXPECT_FALSE(call.request.reply_channel().is_answered()) << '"' << name << '"';
        EXPECT_TRUE(opener.opened.empty());
    }
}

TEST(PageCommands, OpenUrlArgumentErrors)
{
    const std::string prefix = "invalid args `url` for command `open_url`: ";
    struct Case {
        framework::InvokeBody body;
        std::string detail;
    };
    // Key lookup is case sensitive. An array, a null body or a body without url all read as a
    // missing key. Each failure is answered as an error whose value is the full text, and the
    // opener is not called.
    const std::vector<Case> cases = {
        {json::object(), "command open_url missing required key url"},
        {json{{"URL", "https://example.com/x"}}, "command open_url missing required key url"},
        {json::array({"https://example.com/x"}), "command open_url missing required key url"},
        {json(nullptr), "command open_url missing required key url"},
        {std::vector<std::uint8_t>{'{', '}'},
         "command open_url expected a value for key url but the IPC call used a bytes payload"},
        {json{{"url", nullptr}}, "invalid type: null, expected a string"},
        {json{{"url", 5}}, "invalid type: integer `5`, expected a string"},
        {json{{"url", true}}, "invalid type: boolean `true`, expected a string"},
        {json{{"url", json::array()}}, "invalid type: sequence, expected a string"},
    };
    for (const auto& row : cases) {
        FakeOpener opener;
        Call call("open_url", row.body);
        EXPECT_TRUE(run_page_command(call.request, opener.opener()));
        ASSERT_TRUE(call.reply->has_value()) << row.detail;
        EXPECT_FALSE((*call.reply)->success);
        EXPECT_EQ((*call.reply)->value, json(prefix + row.detail));
        EXPECT_TRUE(opener.opened.empty()) << row.detail;
    }
}

TEST(PageCommands, OpenUrlFiltersBeforeTheOpener)
{
    // The one error value answered for any URL that the filter rejects.
    const json unsupported = "不支持的链接";
    struct Case {
        std::string url;
        bool success;
        json value;
        bool handed_to_opener;
    };
    const std::vector<Case> cases = {
        {"", true, nullptr, false},
        {"   ", true, nullptr, false},
        {"\u3000", true, nullptr, false},
        {"\t\n\v\f\r\u0085\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f", true, nullptr, false},
        {"\u200b", false, unsupported, false},  // zero width space is no White_Space
        {" https://example.com/page", false, unsupported, false},
        {"HTTPS://example.com/page", false, unsupported, false},
        {"Http://example.com/page", false, unsupported, false},
        {"mailto:someone@example.com", false, unsupported, false},
        {"file:///etc/passwd", false, unsupported, false},
        {"javascript:alert(1)", false, unsupported, false},
        {"http:/example.com", false, unsupported, false},
        {"http://", true, nullptr, true},
        {"https://example.com/page ", true, nullptr, true},
        {"https://example.com/a b\u3000", true, nullptr, true},
        {"http://example.com/?q=\"';rm -rf /", true, nullptr, true},
    };
    for (const auto& row : cases) {
        FakeOpener opener;
        // The extra unread key shows that other keys do not disturb reading url.
        Call call("open_url", json{{"url", row.url}, {"unread", 1}});
        EXPECT_TRUE(run_page_command(call.request, opener.opener()));
        ASSERT_TRUE(call.reply->has_value()) << row.url;
        EXPECT_EQ((*call.reply)->success, row.success) << row.url;
        EXPECT_EQ((*call.reply)->value, row.value) << row.url;
        if (row.handed_to_opener)
            EXPECT_EQ(opener.opened, std::vector<std::string>{row.url});
        else
            EXPECT_TRUE(opener.opened.empty()) << row.url;
    }
}

TEST(PageCommands, OpenUrlAnswersTheOpenersErrorText)
{
    FakeOpener opener;
    // The opener's error text is answered as it is, with no prefix added.
    opener.failure = "No application is registered as handling this file (os error 2)";
    Call call("open_url", json{{"url", "https://example.com/"}});
    EXPECT_TRUE(run_page_command(call.request, opener.opener()));
    ASSERT_TRUE(call.reply->has_value());
    EXPECT_FALSE((*call.reply)->success);
    EXPECT_EQ((*call.reply)->value, json(*opener.failure));
}

TEST(PageCommands, SmallCommandsIgnoreTheirArguments)
{
    // The bodies include a wrongly typed url, null and raw bytes. None of them change what these
    // two commands answer.
    const std::vector<framework::InvokeBody> bodies = {json::object(), json{{"url", 5}}, json(nullptr),
                                                       std::vector<std::uint8_t>{0xff, 0x00}};
    for (const auto& body : bodies) {
        FakeOpener opener;
        Call token("get_token", body);
        EXPECT_TRUE(run_page_command(token.request, opener.opener()));
        ASSERT_TRUE(token.reply->has_value());
        EXPECT_TRUE((*token.reply)->success);
        EXPECT_EQ((*token.reply)->value, json(""));

        Call path("engine_path", body);
        EXPECT_TRUE(run_page_command(path.request, opener.opener()));
        ASSERT_TRUE(path.reply->has_value());
        EXPECT_TRUE((*path.reply)->success);
        // engine_path answers the same value that engine_exe_path() returns in the test process.
        EXPECT_EQ((*path.reply)->value, json(engine_exe_path()));
    }
}

TEST(PageCommands, ExitAppAnswersNullBeforeTheLoopEndsWithZero)
{
    RecordedApplication application;
    FakeOpener opener;
    // The code 3 argument does not reach the quit: the expected quit code is 0.
    Call call("exit_app", json{{"code", 3}}, application.handle());
    EXPECT_TRUE(run_page_command(call.request, opener.opener()));
    ASSERT_TRUE(call.reply->has_value());
    EXPECT_TRUE((*call.reply)->success);
    EXPECT_EQ((*call.reply)->value, json(nullptr));
    // The exit request waits for the loop, which runs it after the handler returns.
    EXPECT_TRUE(application.backend->quit_codes.empty());
    // Running the queued tasks stands for the event loop's turn, which performs the quit.
    application.backend->run_posted_tasks();
    EXPECT_EQ(application.backend->quit_codes, std::vector<int>{0});
}

TEST(PageCommands, ConfirmUpdateAnswersFromTheRuntimeNotTheCaller)
{
    RecordedApplication application;
    FakeOpener opener;
    constexpr int call_count = 2;
    std::vector<std::future<std::pair<bool, ReceivedReply>>> answers;
    for (int index = 0; index < call_count; ++index) {
        auto promise = std::make_shared<std::promise<std::pair<bool, ReceivedReply>>>();
        answers.push_back(promise->get_future());
        framework::InvokeRequest request(
            "confirm_update", json::object(), "main", application.handle(),
            framework::ReplyChannel("confirm_update", [promise](framework::CommandReply answer) {
                // Records, inside the callback, whether it runs on an app runtime worker; that is
                // the point of this test.
                promise->set_value({framework::AppRuntime::get().is_worker_thread(),
                                    ReceivedReply{answer.is_success(), answer.value()}});
            }));
        // The handler takes the call and returns. The answer comes later from the runtime, so each
        // future is awaited with a timeout.
        EXPECT_TRUE(run_page_command(request, opener.opener()));
    }
    for (auto& answer : answers) {
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        auto [on_worker, reply] = answer.get();
        EXPECT_TRUE(on_worker);
        // Each answer must be an error carrying a non-empty string.
        EXPECT_FALSE(reply.success);
        EXPECT_TRUE(reply.value.is_string());
        EXPECT_FALSE(reply.value.get<std::string>().empty());
    }
}

}  // namespace

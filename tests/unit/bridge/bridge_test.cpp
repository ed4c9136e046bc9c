/*
 * Drives the page-to-native bridge end to end through handle_bridge_call, using a real
 * ApplicationCore with the generated access authority, a test command handler and a FakeBackend
 * that records injected scripts. Fixture::call collects every answer a call produces, and
 * local_call builds a valid call from the local page of window "main", which each test row then
 * changes. The tests check that each call gets exactly one reply or drop, that event listeners get
 * emitted events as dispatch scripts until they unlisten, that the page script carries the invoke
 * key, and that exit hooks run once.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include <framework/application_core.hpp>
#include <framework/bridge.hpp>
#include <main_window_access.hpp>

#include "fake_backend.hpp"

namespace {

struct Fixture {
    std::shared_ptr<framework::ApplicationCore> core;
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    std::vector<std::uint8_t> last_bytes;

    Fixture()
    {
        framework::ApplicationContext context;
        context.package.name = "Product";
        context.package.version = *framework::SemanticVersion::parse("3.3.7");
        context.config.identifier = "com.example.product";
        context.access_authority = permissions::make_access_authority();
        // The handler returns false for names it does not take, which the core answers with
        // "Command <name> not found". The other names exercise a bytes payload, a thrown
        // exception, no answer, and two answers.
        auto handler = [this](framework::InvokeRequest& request) {
            const std::string& name = request.command();
            if (name == "echo_bytes") {
                if (request.is_bytes_payload())
                    last_bytes = std::get<std::vector<std::uint8_t>>(request.body());
                // Replies whether the body arrived as raw bytes; the raw-bytes row expects true.
                respond_to_invoke(request, framework::CommandReply::success(request.is_bytes_payload()));
                return true;
            }
            if (name == "throws")
                throw std::runtime_error("boom");
            if (name == "forgets")
                return true;  // answered by the channel's destructor
            if (name == "answers_twice") {
                respond_to_invoke(request, framework::CommandReply::success("first"));
                respond_to_invoke(request, framework::CommandReply::failure("second"));
                return true;
            }
            return false;
        };
        core = std::make_shared<framework::ApplicationCore>(std::move(context),
                                                            std::vector<std::shared_ptr<framework::Plugin>>{},
                                                            handler, nullptr);
        // Attached after construction; emitted events reach the page as scripts recorded in
        // backend->scripts.
        core->attach_backend(backend);
    }

    // All answers the call got.
    std::vector<framework::BridgeAnswer> call(framework::BridgeCall call)
    {
        std::vector<framework::BridgeAnswer> answers;
        framework::handle_bridge_call(*core, std::move(call),
                                      [&](framework::BridgeAnswer answer) { answers.push_back(std::move(answer)); });
        return answers;
    }

    framework::BridgeCall local_call(std::string encoded_name, std::string body = "{}")
    {
        framework::BridgeCall call;
        call.method = "POST";
        // The command name travels in the URI path, percent-encoded or not, as the rows choose.
        call.uri = "ipc://localhost/" + encoded_name;
        call.origin = std::string(framework::local_origin);
        call.invoke_key = core->invoke_key();
        call.content_type = "application/json";
        call.body.assign(body.begin(), body.end());
        call.window_label = "main";
        return call;
    }
};

// A row status of zero means the call must be dropped instead of getting a status reply.
constexpr int dropped = 0;

TEST(Bridge, EveryCallGetsExactlyOneAnswerOrADrop)
{
    Fixture fixture;
    struct Row {
        const char* what;
        std::function<void(framework::BridgeCall&)> change;
        std::string name;
        int status;
        std::string body;
    };
    auto remote = [](framework::BridgeCall& call) { call.origin = "http://127.0.0.1:27802"; };
    std::string deep(100000, '[');
    std::string huge = "{\"text\":\"" + std::string(4 * 1024 * 1024, 'x') + "\"}";
    // A call with a valid key that fails the origin, window or grant check gets a 400 refusal. A
    // non-POST method, a missing or wrong key, another scheme, a bad escape, or a body that is
    // invalid JSON, invalid UTF-8 or nested 100000 deep is dropped. A remote call without a key is
    // also dropped rather than refused.
    const Row rows[] = {
        {"local version", nullptr, "plugin%3Aapp%7Cversion", 200, "\"3.3.7\""},
        {"local name", nullptr, "plugin:app|name", 200, "\"Product\""},
        {"local identifier", nullptr, "plugin:app|identifier", 200, "\"com.example.product\""},
        {"granted but not implemented", nullptr, "plugin:window|title", 400, "\"Command title not found\""},
        {"outside the grant", nullptr, "plugin:window|close", 400, "\"Command plugin:window|close not allowed by ACL\""},
        {"plugin without command", nullptr, "plugin:app", 400, "\"Command plugin:app not allowed by ACL\""},
        {"unknown own command", nullptr, "no_such_command", 400, "\"Command no_such_command not found\""},
        {"case matters", nullptr, "Exit_app", 400, "\"Command Exit_app not found\""},
        {"remote plugin call", remote, "plugin:app|version", 400, "\"Command plugin:app|version not allowed by ACL\""},
        {"remote own command", remote, "get_token", 400, "\"Command get_token not allowed by ACL\""},
        {"no origin is remote", [](auto& call) { call.origin.reset(); }, "exit_app", 400,
         "\"Command exit_app not allowed by ACL\""},
        {"look-alike origin", [](auto& call) { call.origin = "app://localhost.example"; }, "exit_app", 400,
         "\"Command exit_app not allowed by ACL\""},
        {"origin with path", [](auto& call) { call.origin = "app://localhost/"; }, "exit_app", 400,
         "\"Command exit_app not allowed by ACL\""},
        {"other window", [](auto& call) { call.window_label = "other"; }, "plugin:app|version", 400,
         "\"Command plugin:app|version not allowed by ACL\""},
        {"GET", [](auto& call) { call.method = "GET"; }, "plugin:app|version", dropped, ""},
        {"no key", [](auto& call) { call.invoke_key.reset(); }, "plugin:app|version", dropped, ""},
        {"wrong key", [](auto& call) { call.invoke_key->back() ^= 1; }, "plugin:app|version", dropped, ""},
        {"remote without key", [&](auto& call) { remote(call); call.invoke_key.reset(); }, "exit_app", dropped, ""},
        {"other scheme", [](auto& call) { call.uri = "app://localhost/plugin:app|version"; }, "", dropped, ""},
        {"bad escape", nullptr, "plugin%3", dropped, ""},
        {"invalid UTF-8 and NUL in the name", nullptr, "x%FF%00y", 400, "\"Command x\ufffd\\u0000y not found\""},
        {"long name", nullptr, std::string(100000, 'n'), 400, "\"Command " + std::string(100000, 'n') + " not found\""},
        {"invalid JSON", [](auto& call) { call.body = {'{', 'x'}; }, "plugin:app|version", dropped, ""},
        {"invalid UTF-8", [](auto& call) { call.body = {'"', 0xff, '"'}; }, "plugin:app|version", dropped, ""},
        {"deep JSON", [&](auto& call) { call.body.assign(deep.begin(), deep.end()); }, "plugin:app|version", dropped, ""},
        {"huge JSON", [&](auto& call) { call.body.assign(huge.begin(), huge.end()); }, "plugin:app|version", 200,
         "\"3.3.7\""},
        {"empty body", [](auto& call) { call.body.clear(); }, "plugin:app|version", 200, "\"3.3.7\""},
        {"raw bytes", [](auto& call) { call.content_type = "application/octet-stream"; call.body = {0, 1, 0xff}; },
         "echo_bytes", 200, "true"},
        {"throwing command", nullptr, "throws", 400, "\"boom\""},
        {"forgotten answer", nullptr, "forgets", 400, "\"Command forgets was dropped without an answer\""},
        {"second answer ignored", nullptr, "answers_twice", 200, "\"first\""},
        {"listen without handler", nullptr, "plugin:event|listen", 400,
         "\"invalid args `event` for command `listen`: command listen missing required key event\""},
    };
    for (const Row& row : rows) {
        // Each row starts from a fresh local call, and a null change leaves it as built.
        framework::BridgeCall call = fixture.local_call(row.name);
        if (row.change)
            row.change(call);
        auto answers = fixture.call(std::move(call));
        // Drops count as answers too, so every row must produce exactly one.
        ASSERT_EQ(answers.size(), 1u) << row.what;
        if (row.status == dropped) {
            EXPECT_EQ(answers[0].kind, framework::BridgeAnswer::Kind::dropped) << row.what;
            continue;
        }
        EXPECT_EQ(answers[0].kind, framework::BridgeAnswer::Kind::reply) << row.what;
        EXPECT_EQ(answers[0].status, row.status) << row.what;
        EXPECT_EQ(answers[0].json_body, row.body) << row.what;
    }
    // Only the raw-bytes row stores bytes, so after the loop last_bytes holds that row's body.
    EXPECT_EQ(fixture.last_bytes, (std::vector<std::uint8_t>{0, 1, 0xff}));
}

TEST(Bridge, ListenersReceiveEmittedEventsAsJson)
{
    Fixture fixture;
    // Handler 7 is the page-side callback id that later appears in the dispatch script. The reply
    // body is the listener id.
    auto listened = fixture.call(fixture.local_call(
        "plugin:event|listen", R"({"event":"update-available","target":{"kind":"Any"},"handler":7})"));
    ASSERT_EQ(listened.size(), 1u);
    ASSERT_EQ(listened[0].status, 200);
    std::string listener_id = listened[0].json_body;

    // Only "update-available" has a listener, so the second emit adds no script.
    fixture.core->handle().emit_to_ui("update-available", "3.4.0\u2028</script>");
    fixture.core->handle().emit_to_ui("other-event", 1);
    ASSERT_EQ(fixture.backend->scripts.size(), 1u);
    EXPECT_EQ(fixture.backend->scripts[0].first, "main");
    EXPECT_EQ(fixture.backend->scripts[0].second,
              "location.protocol==='app:'&&location.host==='localhost'&&window.__TT_BRIDGE__&&"
              "window.__TT_BRIDGE__.__dispatch(7,{\"event\":\"update-available\",\"id\":" +
                  listener_id + ",\"payload\":\"3.4.0\\u2028</script>\"})");

    auto unlistened = fixture.call(
        fixture.local_call("plugin:event|unlisten", R"({"event":"update-available","eventId":)" + listener_id + "}"));
    ASSERT_EQ(unlistened.size(), 1u);
    // Unlisten answers null, and the emit after it adds no script.
    EXPECT_EQ(unlistened[0].json_body, "null");
    fixture.core->handle().emit_to_ui("update-available", "3.4.0");
    EXPECT_EQ(fixture.backend->scripts.size(), 1u);
}

TEST(Bridge, PageScriptCarriesTheKeyAndThePluginScripts)
{
    Fixture fixture;
    std::string script = framework::bridge_page_script(*fixture.core);
    EXPECT_NE(script.find("\"" + fixture.core->invoke_key() + "\""), std::string::npos);
    // The invoke key is 64 characters and appears quoted in the page script.
    EXPECT_EQ(fixture.core->invoke_key().size(), 64u);
    EXPECT_NE(script.find("__TT_BRIDGE__"), std::string::npos);
}

TEST(Bridge, ExitHooksRunOnce)
{
    struct Counting final : framework::Plugin {
        int exits = 0;
        std::string_view name() const override { return "counting"; }
        void on_exit(const framework::ApplicationHandle&) override { ++exits; }
    };
    auto counting = std::make_shared<Counting>();
    framework::ApplicationContext context;
    // No handler and no backend are needed, only the plugin's exit hook.
    auto core = std::make_shared<framework::ApplicationCore>(
        std::move(context), std::vector<std::shared_ptr<framework::Plugin>>{counting}, nullptr, nullptr);
    core->handle().on_before_exit();
    // The second on_before_exit must not call on_exit again.
    core->handle().on_before_exit();
    EXPECT_EQ(counting->exits, 1);
}

}  // namespace

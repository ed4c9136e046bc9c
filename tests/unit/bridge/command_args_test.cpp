/*
 * Checks how command arguments are read from an invoke request and how a reply channel behaves.
 * request_with builds an open_url request on window main, and each test gives it a body, then
 * compares either the value read or the exact error text. The string table covers a bytes payload,
 * a non-object body and a range of JSON kinds. The integer test checks the i32 and u32 limits. The
 * last test moves a channel, answers it from a worker thread, then sends twice more and expects
 * the callback to run once.
 */
#include <gtest/gtest.h>

#include <framework/command.hpp>

namespace {

// The command name and window label are fixed, so only the body differs between cases. The command
// name passed to take_command_arg is given separately.
framework::InvokeRequest request_with(framework::InvokeBody body)
{
    return framework::InvokeRequest("open_url", std::move(body), "main", framework::ApplicationHandle(),
                                    framework::ReplyChannel());
}

TEST(CommandArguments, StringArgumentErrorsAreExact)
{
    // Every expected error in the table is this prefix, which names the key and the command,
    // followed by the detail text.
    const std::string prefix = "invalid args `url` for command `open_url`: ";
    struct Row {
        const char* what;
        framework::InvokeBody body;
        std::string expected;  // "=" + value when it succeeds
    };
    // Extra keys such as other are ignored. A non-object body reads as a missing key, not a type
    // error. A whole float like 2.0 is still printed with its fraction.
    const Row rows[] = {
        {"string", nlohmann::json{{"url", "https://a.b"}, {"other", 1}}, "=https://a.b"},
        {"missing", nlohmann::json::object(), prefix + "command open_url missing required key url"},
        {"not an object", nlohmann::json::array({"url"}), prefix + "command open_url missing required key url"},
        {"bytes", std::vector<std::uint8_t>{1, 2},
         prefix + "command open_url expected a value for key url but the IPC call used a bytes payload"},
        {"null", nlohmann::json{{"url", nullptr}}, prefix + "invalid type: null, expected a string"},
        {"integer", nlohmann::json{{"url", 5}}, prefix + "invalid type: integer `5`, expected a string"},
        {"negative", nlohmann::json{{"url", -5}}, prefix + "invalid type: integer `-5`, expected a string"},
        {"float", nlohmann::json{{"url", 1.5}}, prefix + "invalid type: floating point `1.5`, expected a string"},
        {"whole float", nlohmann::json{{"url", 2.0}}, prefix + "invalid type: floating point `2.0`, expected a string"},
        {"boolean", nlohmann::json{{"url", true}}, prefix + "invalid type: boolean `true`, expected a string"},
        {"array", nlohmann::json{{"url", nlohmann::json::array()}}, prefix + "invalid type: sequence, expected a string"},
        {"object", nlohmann::json{{"url", nlohmann::json::object()}}, prefix + "invalid type: map, expected a string"},
    };
    for (const Row& row : rows) {
        framework::InvokeRequest request = request_with(row.body);
        auto url = framework::take_command_arg<std::string>(request, "open_url", "url");
        // Success and failure fold into one string: a value v becomes "=v". The "=" means a
        // successful read can never equal any expected error text.
        EXPECT_EQ(url ? "=" + *url : url.error().text, row.expected) << row.what;
    }
}

TEST(CommandArguments, IntegersAreRangeChecked)
{
    framework::InvokeRequest in_range = request_with(nlohmann::json{{"code", -3}});
    // value_or(0) makes a failed read show as 0 instead of -3.
    EXPECT_EQ(framework::take_command_arg_i32(in_range, "exit", "code").value_or(0), -3);
    // 5000000000 is above the i32 maximum of 2147483647, so the read must fail with an invalid
    // value error and must not wrap.
    framework::InvokeRequest too_large = request_with(nlohmann::json{{"code", 5000000000LL}});
    auto code = framework::take_command_arg_i32(too_large, "exit", "code");
    ASSERT_FALSE(code);
    EXPECT_EQ(code.error().text, "invalid args `code` for command `exit`: invalid value: integer `5000000000`, expected i32");
    framework::InvokeRequest negative = request_with(nlohmann::json{{"handler", -1}});
    // -1 has no u32 form, so the unsigned read fails.
    EXPECT_FALSE(framework::take_command_arg_u32(negative, "listen", "handler"));
}

TEST(CommandArguments, ReplyChannelAnswersOnceFromAnyThread)
{
    int answers = 0;
    {
        framework::ReplyChannel channel("confirm_update", [&](framework::CommandReply) { ++answers; });
        // The worker's send is the one that counts. The second send on moved and the send on the
        // moved-from channel must both be ignored, leaving answers at 1.
        framework::ReplyChannel moved = std::move(channel);
        std::thread worker([&] { moved.send(framework::CommandReply::success("")); });
        // Joining before the next send makes sure the first answer comes from the worker thread.
        worker.join();
        moved.send(framework::CommandReply::success(""));
        channel.send(framework::CommandReply::success(""));
    }
    EXPECT_EQ(answers, 1);
}

}  // namespace

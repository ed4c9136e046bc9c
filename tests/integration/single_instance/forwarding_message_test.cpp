#include <gtest/gtest.h>

#include <framework/plugins/single_instance_message.hpp>

namespace {

using namespace framework::plugins::single_instance;

struct PayloadCase {
    const char* name;
    std::string working_directory;
    std::vector<std::string> arguments;
    std::string text;  // the payload without its terminating zero
    ForwardedLaunch received;
};

// What a later launch sends and what the running instance makes of it.
TEST(ForwardingMessage, PayloadRoundTrip)
{
    const std::string program = "/opt/tarno/tarno-tools";
    const std::vector<PayloadCase> cases = {
        {"working directory and one extra argument", "/work/d", {program, "--x"},
         "/work/d|/opt/tarno/tarno-tools|--x", {"/work/d", {program, "--x"}}},
        {"a bar inside an argument arrives as two", "/w", {program, "a|b"},
         "/w|/opt/tarno/tarno-tools|a|b", {"/w", {program, "a", "b"}}},
        {"an empty argument is kept", "/w", {program, "", "z"},
         "/w|/opt/tarno/tarno-tools||z", {"/w", {program, "", "z"}}},
        {"unreadable working directory", "", {program},
         "|/opt/tarno/tarno-tools", {"", {program}}},
        {"no arguments at all", "/w", {}, "/w|", {"/w", {""}}},
        {"non-ASCII text", "/home/用户", {program, "画书"},
         "/home/用户|/opt/tarno/tarno-tools|画书", {"/home/用户", {program, "画书"}}},
    };
    for (const PayloadCase& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string expected = row.text + '\0';
        const std::string payload = encode_payload(row.working_directory, row.arguments);
        EXPECT_EQ(payload, expected);
        EXPECT_EQ(decode_payload(payload), row.received);
    }
}

// The running instance reads only up to the first zero byte, never beyond the
// payload, and turns ill-formed UTF-8 into U+FFFD.
TEST(ForwardingMessage, DecodeOfUnusualPayloads)
{
    struct Case {
        const char* name;
        std::string payload;
        ForwardedLaunch received;
    };
    const std::vector<Case> cases = {
        {"text after the zero byte is ignored", std::string("/w|p\0/x|y", 9), {"/w", {"p"}}},
        {"no zero byte: the payload's end ends it", "/w|p|q", {"/w", {"p", "q"}}},
        {"empty payload", "", {"", {}}},
        {"only the zero byte", std::string("\0", 1), {"", {}}},
        {"invalid UTF-8 in an argument", std::string("/w|a\xFF" "b|\xE2\x82\0", 10),
         {"/w", {"a\xEF\xBF\xBD" "b", "\xEF\xBF\xBD"}}},
        {"surrogate and overlong forms", "/w|\xED\xA0\x80|\xC0\xAF",
         {"/w", {"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD"}}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(decode_payload(row.payload), row.received);
    }
}

TEST(ForwardingMessage, FrameHeaderAndAnswerAreLittleEndian)
{
    const auto header = encode_frame_header({forwarded_launch_kind, 0x01020304});
    const std::array<std::byte, frame_header_size> expected = {
        std::byte{0x06}, std::byte{0x06}, std::byte{0}, std::byte{0}, std::byte{0},    std::byte{0},
        std::byte{0},    std::byte{0},    std::byte{4}, std::byte{3}, std::byte{2}, std::byte{1}};
    EXPECT_EQ(header, expected);
    const FrameHeader decoded = decode_frame_header(header);
    EXPECT_EQ(decoded.kind, 1542u);
    EXPECT_EQ(decoded.payload_length, 0x01020304u);
    EXPECT_EQ(decode_answer(encode_answer(handled_answer)), 1u);
    EXPECT_EQ(encode_answer(1)[0], std::byte{1});
}

}  // namespace

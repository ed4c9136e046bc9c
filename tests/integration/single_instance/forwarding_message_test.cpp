/*
 * Checks the byte format the single-instance guard uses to forward a launch: the text payload
 * built from the working directory and arguments, how malformed payloads decode, the fixed frame
 * header and answer layout, and how read_frame pulls a frame through a reader callback. Each test
 * walks a table of cases under SCOPED_TRACE, so a failing expectation names its row.
 */
#include <algorithm>
#include <string_view>

#include <gtest/gtest.h>

#include <framework/plugins/single_instance_message.hpp>

namespace {

using namespace framework::plugins::single_instance;

// The decoded result may differ from the input, because bars are separators and split an argument
// into several.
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
    // With no arguments, "/w|" decodes to one empty argument, so this encoding is not reversible.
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
        // The encoder ends every payload with one zero byte, which the table's text leaves out.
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
    // Explicit lengths keep the embedded zero bytes, which a plain char pointer would cut off. The
    // truncated sequence E2 82 becomes one U+FFFD. The surrogate ED A0 80 becomes three and the
    // overlong C0 AF becomes two.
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
    // The kind takes 8 little-endian bytes and the length takes 4: 0x0606 gives 06 06 then six
    // zeros (6*256+6 = 1542), and 0x01020304 gives 04 03 02 01.
    const auto header = encode_frame_header({forwarded_launch_kind, 0x01020304});
    const std::array<std::byte, frame_header_size> expected = {
        std::byte{0x06}, std::byte{0x06}, std::byte{0}, std::byte{0}, std::byte{0},    std::byte{0},
        std::byte{0},    std::byte{0},    std::byte{4}, std::byte{3}, std::byte{2}, std::byte{1}};
    EXPECT_EQ(header, expected);
    const FrameHeader decoded = decode_frame_header(header);
    EXPECT_EQ(decoded.kind, 1542u);
    EXPECT_EQ(decoded.payload_length, 0x01020304u);
    // An answer of 1 encodes with 1 in its first byte.
    EXPECT_EQ(decode_answer(encode_answer(handled_answer)), 1u);
    EXPECT_EQ(encode_answer(1)[0], std::byte{1});
}

// What the first instance reads of a client's bytes, and how much it asks for
// at a time: the payload grows with what arrives.
TEST(ForwardingMessage, FramesAreReadWholeOrNotAtAll)
{
    // Returns the header as a string so that payload text can be appended to it.
    const auto header = [](std::uint32_t length) {
        const auto bytes = encode_frame_header({forwarded_launch_kind, length});
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    // At 204800 bytes, this is more than one 64 KiB request, so read_frame must read it over
    // several calls.
    const std::string large(200 * 1024, 'x');
    struct Case {
        const char* name;
        std::string stream;
        std::optional<std::string> payload;
        std::size_t largest_request;
    };
    // A largest request of frame_header_size (12) means the payload was never asked for. A short
    // header or a length over largest_payload stops reading before it. A valid length is fetched
    // in chunks of at most 64 KiB, not all at once.
    const Case cases[] = {
        {"whole frame", header(4) + "a|b" + '\0', std::string("a|b") + '\0', frame_header_size},
        {"empty payload", header(0), "", frame_header_size},
        {"short header", header(4).substr(0, 5), std::nullopt, frame_header_size},
        {"announces more than it sends", header(largest_payload) + "abc", std::nullopt, 64 * 1024},
        {"announces more than is read", header(largest_payload + 1), std::nullopt, frame_header_size},
        {"payload in pieces", header(large.size()) + large, large, 64 * 1024},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        std::string_view rest = row.stream;
        std::size_t largest_request = 0;
        // The reader either fills the whole buffer or fails without consuming anything, which
        // models a peer that closes before sending enough.
        const auto frame = read_frame([&](std::span<std::byte> buffer) {
            largest_request = std::max(largest_request, buffer.size());
            if (buffer.size() > rest.size())
                return false;
            std::copy_n(reinterpret_cast<const std::byte*>(rest.data()), buffer.size(), buffer.begin());
            rest.remove_prefix(buffer.size());
            return true;
        });
        // This checks the largest request even when the frame is rejected, since the reads must
        // stop early in those cases too.
        EXPECT_EQ(largest_request, row.largest_request);
        ASSERT_EQ(frame.has_value(), row.payload.has_value());
        if (frame) {
            EXPECT_EQ(frame->kind, forwarded_launch_kind);
            EXPECT_EQ(frame->payload, *row.payload);
        }
    }
}

}  // namespace

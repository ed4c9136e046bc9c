/*
 * Converts a forwarded launch to and from bytes. encode_payload joins the directory and arguments
 * with "|" plus a closing zero byte, and decode_payload splits them back. Frame headers and
 * answers are fixed-size little-endian integers. read_frame reads a header through the caller's
 * exact reader, rejects lengths above largest_payload, then reads the payload in pieces; a
 * receiver pairs it with decode_payload and replies with encode_answer.
 */
#include "framework/plugins/single_instance_message.hpp"

#include <algorithm>

#include "framework/utf8_text.hpp"

namespace framework::plugins::single_instance {
namespace {

// Writes the lowest Size bytes of value, least significant first: 0x0102 with Size 4 gives 02 01
// 00 00, and any higher bytes are dropped.
template <std::size_t Size>
void store_little_endian(std::uint64_t value, std::span<std::byte, Size> bytes)
{
    for (std::size_t index = 0; index < Size; ++index)
        bytes[index] = static_cast<std::byte>((value >> (8 * index)) & 0xFF);
}

template <std::size_t Size>
std::uint64_t load_little_endian(std::span<const std::byte, Size> bytes)
{
    std::uint64_t value = 0;
    for (std::size_t index = 0; index < Size; ++index)
        value |= static_cast<std::uint64_t>(bytes[index]) << (8 * index);
    return value;
}

}  // namespace

// Example: "/w" and {"app","-x"} give "/w|app|-x\0"; with no arguments the result is "/w|\0",
// which decodes to one empty argument.
std::string encode_payload(std::string_view working_directory, std::span<const std::string> arguments)
{
    std::string payload(working_directory);
    payload += '|';
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        if (index != 0)
            payload += '|';
        payload += arguments[index];
    }
    payload += '\0';
    return payload;
}

ForwardedLaunch decode_payload(std::string_view payload)
{
    // The sender's terminator ends the text; a payload without one ends with
    // its last byte, never beyond.
    const std::string text = to_utf8_lossy(payload.substr(0, payload.find('\0')));
    ForwardedLaunch launch;
    std::size_t start = 0;
    bool is_first_piece = true;
    // Each pass takes the text up to the next bar: "/w|a||b" yields directory "/w" and arguments
    // "a", "" and "b".
    for (;;) {
        const std::size_t bar = text.find('|', start);
        std::string piece = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (is_first_piece)
            launch.working_directory = std::move(piece);
        else
            launch.arguments.push_back(std::move(piece));
        is_first_piece = false;
        if (bar == std::string::npos)
            return launch;
        start = bar + 1;
    }
}

std::optional<Frame> read_frame(const ExactReader& receive_exact)
{
    std::array<std::byte, frame_header_size> header_bytes {};
    if (!receive_exact(header_bytes))
        return std::nullopt;
    const FrameHeader header = decode_frame_header(header_bytes);
    if (header.payload_length > largest_payload)
        return std::nullopt;
    // The payload grows with what arrives, so a client that announces much
    // and sends little holds little memory.
    constexpr std::size_t piece_size = 64 * 1024;
    Frame frame{header.kind, {}};
    // For a 150000-byte payload this reads 65536, then 65536, then 18928 bytes, growing the string
    // just before each read.
    while (frame.payload.size() < header.payload_length) {
        const std::size_t start = frame.payload.size();
        frame.payload.resize(start + std::min<std::size_t>(piece_size, header.payload_length - start));
        if (!receive_exact(std::as_writable_bytes(std::span(frame.payload).subspan(start))))
            return std::nullopt;
    }
    return frame;
}

std::array<std::byte, frame_header_size> encode_frame_header(FrameHeader header)
{
    std::array<std::byte, frame_header_size> bytes {};
    store_little_endian<8>(header.kind, std::span(bytes).first<8>());
    store_little_endian<4>(header.payload_length, std::span(bytes).subspan<8, 4>());
    return bytes;
}

FrameHeader decode_frame_header(std::span<const std::byte, frame_header_size> bytes)
{
    // Bytes 0 to 7 hold the kind and 8 to 11 the length, so the four-byte value always fits the
    // cast.
    return FrameHeader{load_little_endian<8>(bytes.first<8>()),
                       static_cast<std::uint32_t>(load_little_endian<4>(bytes.subspan<8, 4>()))};
}

std::array<std::byte, 8> encode_answer(std::uint64_t answer)
{
    std::array<std::byte, 8> bytes {};
    store_little_endian<8>(answer, std::span(bytes));
    return bytes;
}

std::uint64_t decode_answer(std::span<const std::byte, 8> bytes)
{
    return load_little_endian<8>(bytes);
}

}  // namespace framework::plugins::single_instance

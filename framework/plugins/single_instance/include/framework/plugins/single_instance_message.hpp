#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The message a later launch sends to the first instance: one frame
//   kind (u64, little-endian) | payload length (u32, little-endian) | payload
// answered by one u64 (little-endian). A forwarded launch has kind 1542 and the
// payload "<working directory>|<argument>|<argument>...\0" in UTF-8.
namespace framework::plugins::single_instance {

inline constexpr std::uint64_t forwarded_launch_kind = 1542;
inline constexpr std::size_t frame_header_size = 12;
// The largest payload the first instance reads; larger frames are dropped.
// Far above what a command line can hold.
inline constexpr std::uint32_t largest_payload = 8 * 1024 * 1024;
// The answer to every frame that is read whole.
inline constexpr std::uint64_t handled_answer = 1;

struct ForwardedLaunch {
    std::string working_directory;
    std::vector<std::string> arguments;

    bool operator==(const ForwardedLaunch&) const = default;
};

struct FrameHeader {
    std::uint64_t kind = 0;
    std::uint32_t payload_length = 0;
};

// The payload with its terminating zero byte. Nothing is escaped: a "|" inside
// an argument is sent as it is.
[[nodiscard]] std::string encode_payload(std::string_view working_directory, std::span<const std::string> arguments);

// Reads the payload up to its first zero byte (or its end when it has none),
// replaces ill-formed UTF-8 by U+FFFD and splits at every "|": the first piece
// is the working directory, the rest the arguments, empty pieces kept.
[[nodiscard]] ForwardedLaunch decode_payload(std::string_view payload);

// One frame read whole.
struct Frame {
    std::uint64_t kind = 0;
    std::string payload;
};

// Fills the buffer completely, or fails.
using ExactReader = std::function<bool(std::span<std::byte> buffer)>;

// Reads one frame, header then payload, through `receive_exact`. Gives nothing
// when the stream ends before the frame does, or when the header announces a
// payload above largest_payload (nothing more is read then).
[[nodiscard]] std::optional<Frame> read_frame(const ExactReader& receive_exact);

[[nodiscard]] std::array<std::byte, frame_header_size> encode_frame_header(FrameHeader header);
[[nodiscard]] FrameHeader decode_frame_header(std::span<const std::byte, frame_header_size> bytes);

[[nodiscard]] std::array<std::byte, 8> encode_answer(std::uint64_t answer);
[[nodiscard]] std::uint64_t decode_answer(std::span<const std::byte, 8> bytes);

}  // namespace framework::plugins::single_instance

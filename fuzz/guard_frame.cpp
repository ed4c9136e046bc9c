// libFuzzer: the bytes a local client sends to the single-instance guard, read
// as one frame into the working directory and arguments of a forwarded
// launch. The input is the whole stream the client sends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include <framework/plugins/single_instance_message.hpp>
#include <framework/utf8_text.hpp>

namespace single_instance = framework::plugins::single_instance;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::span<const std::byte> stream = std::as_bytes(std::span(data, size));
    const auto frame = single_instance::read_frame([&stream](std::span<std::byte> buffer) {
        if (buffer.size() > stream.size())
            return false;
        std::copy_n(stream.begin(), buffer.size(), buffer.begin());
        stream = stream.subspan(buffer.size());
        return true;
    });
    if (!frame || frame->kind != single_instance::forwarded_launch_kind)
        return 0;
    const single_instance::ForwardedLaunch launch = single_instance::decode_payload(frame->payload);
    // What was read is UTF-8 without the separator, and the same launch sent
    // again reads back unchanged. (A payload without any bar has no arguments,
    // which no launch sends: its program path is always the first.)
    const auto is_clean = [](std::string_view piece) {
        return framework::is_valid_utf8(piece) && piece.find('|') == std::string_view::npos &&
               piece.find('\0') == std::string_view::npos;
    };
    if (!is_clean(launch.working_directory) || !std::all_of(launch.arguments.begin(), launch.arguments.end(), is_clean))
        std::abort();
    if (launch.arguments.empty())
        return 0;
    const std::string again = single_instance::encode_payload(launch.working_directory, launch.arguments);
    if (single_instance::decode_payload(again) != launch)
        std::abort();
    return 0;
}

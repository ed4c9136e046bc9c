/*
 * Builds and sends the message a later launch forwards to the first instance. this_launch_payload
 * encodes the working directory and the arguments, and forward_launch sends the header, then that
 * payload, then reads one 8-byte answer.
 */
#include "second_launch.hpp"

#include <vector>

#include "framework/os/process.hpp"
#include "framework/os/working_directory.hpp"
#include "framework/plugins/single_instance_message.hpp"
#include "framework/utf8_text.hpp"

namespace framework::plugins::single_instance {

std::string this_launch_payload()
{
    auto directory = os::working_directory();
    std::string working_directory = directory && is_valid_utf8(*directory) ? *directory : std::string();
    std::vector<std::string> arguments = os::startup_arguments().value_or(std::vector<std::string>{});
    for (std::string& argument : arguments)
        argument = to_utf8_lossy(argument);
    return encode_payload(working_directory, arguments);
}

Result<std::uint64_t> forward_launch(os::LocalConnection& connection, std::string_view payload, os::Deadline deadline)
{
    // The length counts every payload byte, including the closing zero that encode_payload adds.
    const auto header = encode_frame_header({forwarded_launch_kind, static_cast<std::uint32_t>(payload.size())});
    if (auto sent = connection.send_all(header, deadline); !sent)
        return failure_of(sent);
    if (auto sent = connection.send_all(std::as_bytes(std::span(payload)), deadline); !sent)
        return failure_of(sent);
    std::array<std::byte, 8> answer {};
    // One deadline covers both sending and receiving, so a slow send leaves less time to wait for
    // the answer.
    if (auto received = connection.receive_exact(answer, deadline); !received)
        return failure_of(received);
    return decode_answer(answer);
}

}  // namespace framework::plugins::single_instance

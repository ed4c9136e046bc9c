#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/os/local_socket.hpp"
#include "framework/result.hpp"

namespace framework::plugins::single_instance {

// This launch's payload: the working directory (empty when it cannot be read or
// is not UTF-8) and the process's arguments, its program path first, with
// ill-formed UTF-8 replaced by U+FFFD.
[[nodiscard]] std::string this_launch_payload();

// Sends one forwarded-launch frame and waits for the answer until the deadline.
// Fails when the frame cannot be sent or no answer comes in time.
[[nodiscard]] Result<std::uint64_t> forward_launch(os::LocalConnection& connection, std::string_view payload,
                                                   os::Deadline deadline);

}  // namespace framework::plugins::single_instance

#pragma once

#include <cstddef>

#include "framework/result.hpp"

namespace framework::os {

// How many threads of this process run, the calling one included. A thread
// that has begun to end is not counted, so one just joined never is. Fails
// with the system error text when the system's list of threads cannot be read.
[[nodiscard]] Result<std::size_t> running_thread_count();

}  // namespace framework::os

#pragma once

#include <cerrno>

namespace framework::os {

// Runs a system call again for as long as a signal interrupts it; gives the
// result of the last run (with errno set when that failed).
template <class Call>
auto retry_on_interrupt(Call call)
{
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

}  // namespace framework::os

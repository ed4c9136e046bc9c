#include "framework/os/child_release.hpp"

#include <optional>

#include "framework/os/process.hpp"
#include "framework/os/thread.hpp"

namespace framework::os {

void release_child(pid_t process)
{
    // The thread only waits; a small stack is plenty.
    constexpr std::size_t stack_size = 64 * 1024;
    // Collecting the status is the point; the exit code itself has no reader.
    auto thread = Thread::start([process] { (void)wait_for_exit(process); }, stack_size, std::nullopt);
    if (thread)
        thread->detach();
}

}  // namespace framework::os

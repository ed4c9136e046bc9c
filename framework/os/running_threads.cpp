#include "framework/os/running_threads.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>

#include "framework/os/error_text.hpp"
#include "framework/os/file_system.hpp"
#include "framework/os/owned_descriptor.hpp"
#include "retry_on_interrupt.hpp"

namespace framework::os {
namespace {

// The kernel's mark of a task that has begun to exit (PF_EXITING, in the flags
// of /proc/<id>/stat). It is set before a joining thread is woken; the task
// stays listed a while after that.
constexpr unsigned long exiting_flag = 0x4;

// Whether the thread `id` of this process runs and has not begun to end.
Result<bool> is_running(const std::string& id)
{
    const std::string path = "/proc/self/task/" + id + "/stat";
    OwnedDescriptor file(retry_on_interrupt([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
    if (!file.is_open() && (errno == ENOENT || errno == ESRCH))
        return false;  // gone since the listing
    if (!file.is_open())
        return make_error(last_error_text());
    char buffer[1024];
    const ssize_t count = retry_on_interrupt([&] { return ::read(file.get(), buffer, sizeof buffer); });
    if (count == 0 || (count < 0 && errno == ESRCH))
        return false;  // ended between the open and the read
    if (count < 0)
        return make_error(last_error_text());
    // The thread's name comes second, in parentheses, and may hold any byte:
    // the fields after it count from its last ')'. The flags are field 9.
    const std::string_view text(buffer, static_cast<std::size_t>(count));
    const std::size_t end_of_name = text.rfind(')');
    if (end_of_name == std::string_view::npos)
        return make_error(error_text(EINVAL));
    std::istringstream fields(std::string(text.substr(end_of_name + 1)));
    std::string skipped;
    for (int field = 3; field < 9; ++field)
        fields >> skipped;
    unsigned long flags = 0;
    if (!(fields >> flags))
        return make_error(error_text(EINVAL));
    return (flags & exiting_flag) == 0;
}

}  // namespace

Result<std::size_t> running_thread_count()
{
    auto ids = list_folder("/proc/self/task");
    if (!ids)
        return failure_of(ids);
    std::size_t running = 0;
    for (const std::string& id : *ids) {
        auto thread_runs = is_running(id);
        if (!thread_runs)
            return failure_of(thread_runs);
        running += *thread_runs;
    }
    return running;
}

}  // namespace framework::os

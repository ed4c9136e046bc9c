#include "framework/os/child_release.hpp"

#include <cerrno>
#include <cstdint>
#include <pthread.h>
#include <sys/wait.h>

namespace framework::os {
namespace {

void* collect_exit_status(void* argument)
{
    const auto process = static_cast<pid_t>(reinterpret_cast<std::intptr_t>(argument));
    int status = 0;
    while (waitpid(process, &status, 0) < 0 && errno == EINTR) {
    }
    return nullptr;
}

}  // namespace

void release_child(pid_t process)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return;
    // The thread only waits; a small stack is plenty.
    pthread_attr_setstacksize(&attributes, 64 * 1024);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    pthread_create(&thread, &attributes, collect_exit_status,
                   reinterpret_cast<void*>(static_cast<std::intptr_t>(process)));
    pthread_attr_destroy(&attributes);
}

}  // namespace framework::os

#pragma once

#include <sys/types.h>

namespace framework::os {

// Lets a child started by spawn() run on unobserved: a detached thread collects
// its exit status when it ends, so it leaves no zombie behind while this process
// lives. The child is never stopped and outlives this process. When no thread can
// be started the child is left as it is, to be collected when this process ends.
void release_child(pid_t process);

}  // namespace framework::os

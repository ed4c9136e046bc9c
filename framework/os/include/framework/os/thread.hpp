#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include <pthread.h>

#include "framework/result.hpp"

namespace framework::os {

// A thread started with an explicit stack size and name. Join or detach it
// before it is destroyed; destroying a joinable thread detaches it.
class Thread {
public:
    // Starts `body` on a new thread. `stack_size` of nothing keeps the system
    // default; `name` (at most 15 bytes are kept) of nothing leaves it unnamed.
    // Anything the body throws ends the thread, not the process, and is
    // reported on stderr; pthread_exit() or a cancellation ends it silently.
    // Fails with the system error text when the thread cannot be created.
    [[nodiscard]] static Result<Thread> start(std::function<void()> body, std::optional<std::size_t> stack_size,
                                              std::optional<std::string> name);

    Thread(Thread&& other) noexcept;
    Thread& operator=(Thread&&) = delete;
    Thread(const Thread&) = delete;
    ~Thread();

    // Waits for the thread to end. Fails with the system error text.
    [[nodiscard]] Result<void> join();
    void detach();

private:
    explicit Thread(pthread_t handle) : m_handle(handle), m_joinable(true) { }
    pthread_t m_handle{};
    bool m_joinable = false;
};

}  // namespace framework::os

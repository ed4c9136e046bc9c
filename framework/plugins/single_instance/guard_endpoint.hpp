#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "framework/os/local_socket.hpp"
#include "framework/os/thread.hpp"
#include "framework/plugins/single_instance_message.hpp"
#include "framework/result.hpp"

namespace framework::plugins::single_instance {

// Hands a forwarded launch to the UI thread; `handled` is called once it has
// been dealt with there.
using LaunchHandler = std::function<void(ForwardedLaunch launch, std::function<void()> handled)>;

// Serves the guard endpoint from a thread of its own, one client at a time, so
// nothing a client does can block the UI thread. Every frame read whole is
// answered 1: a forwarded launch after the UI thread has handled it (or after
// a bounded wait), any other kind at once. A short, oversized or silent
// client, or one of another user, is dropped.
class GuardEndpoint {
public:
    // Fails with the system error text when the thread or its stop signal
    // cannot be created.
    [[nodiscard]] static Result<std::unique_ptr<GuardEndpoint>> start(os::LocalListener listener, LaunchHandler handler);

    GuardEndpoint(const GuardEndpoint&) = delete;
    GuardEndpoint& operator=(const GuardEndpoint&) = delete;
    // Stops serving, waits for the thread, then closes and removes the socket.
    ~GuardEndpoint();

private:
    // Shared with the tasks on the UI thread, which may outlive the endpoint.
    struct Deliveries {
        std::mutex mutex;
        std::condition_variable changed;
        bool is_stopping = false;
    };

    GuardEndpoint(os::LocalListener listener, os::StopSignal stop, LaunchHandler handler);
    void serve();
    [[nodiscard]] bool is_stopping() const;
    void serve_client(os::LocalConnection& client);
    void deliver(ForwardedLaunch launch);

    os::LocalListener m_listener;
    os::StopSignal m_stop;
    LaunchHandler m_handler;
    std::shared_ptr<Deliveries> m_deliveries = std::make_shared<Deliveries>();
    std::optional<os::Thread> m_thread;
};

}  // namespace framework::plugins::single_instance

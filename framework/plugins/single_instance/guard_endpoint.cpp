#include "guard_endpoint.hpp"

#include <string>
#include <thread>

#include "framework/os/failure_report.hpp"

namespace framework::plugins::single_instance {
namespace {

using namespace std::chrono_literals;

// How long a client may take to send its frame.
constexpr auto frame_read_time = 2s;
// How long a client waits for the answer once its launch is posted to a busy
// UI thread; the sending launch gives up after 5 s in all.
constexpr auto handling_wait = 2500ms;
constexpr auto answer_send_time = 1s;

}  // namespace

Result<std::unique_ptr<GuardEndpoint>> GuardEndpoint::start(os::LocalListener listener, LaunchHandler handler)
{
    auto stop = os::StopSignal::create();
    if (!stop)
        return failure_of(stop);
    std::unique_ptr<GuardEndpoint> endpoint(new GuardEndpoint(std::move(listener), std::move(*stop), std::move(handler)));
    auto thread = os::Thread::start([raw = endpoint.get()] { raw->serve(); }, std::nullopt, "guard endpoint");
    if (!thread)
        return failure_of(thread);
    endpoint->m_thread.emplace(std::move(*thread));
    return endpoint;
}

GuardEndpoint::GuardEndpoint(os::LocalListener listener, os::StopSignal stop, LaunchHandler handler)
    : m_listener(std::move(listener)), m_stop(std::move(stop)), m_handler(std::move(handler))
{
}

GuardEndpoint::~GuardEndpoint()
{
    {
        std::lock_guard lock(m_deliveries->mutex);
        m_deliveries->is_stopping = true;
    }
    m_deliveries->changed.notify_all();
    m_stop.raise();
    // The serving thread only posts to the UI thread, so it never runs the exit
    // hooks that destroy the endpoint, and joining it cannot wait for itself.
    if (!m_thread)
        return;
    if (auto joined = m_thread->join(); !joined)
        os::report_failure("single-instance guard: joining the endpoint's thread", joined.error().text);
}

void GuardEndpoint::serve()
{
    std::string last_accept_failure;
    for (;;) {
        auto client = m_listener.accept(m_stop);
        if (!client) {
            if (is_stopping())
                return;
            // Told once, not at every retry of a failure that persists.
            if (client.error().text != last_accept_failure)
                os::report_failure("single-instance guard: accepting a later launch", client.error().text);
            last_accept_failure = client.error().text;
            // An accept error that persists (no descriptors left) must not spin.
            std::this_thread::sleep_for(100ms);
            continue;
        }
        last_accept_failure.clear();
        // The thread body is a boundary: a failure ends this client only.
        try {
            serve_client(*client);
        } catch (...) {
            os::report_caught_exception("single-instance guard: serving a later launch");
        }
    }
}

bool GuardEndpoint::is_stopping() const
{
    std::lock_guard lock(m_deliveries->mutex);
    return m_deliveries->is_stopping;
}

void GuardEndpoint::serve_client(os::LocalConnection& client)
{
    if (!client.is_peer_this_user())
        return;

    const os::Deadline read_deadline = std::chrono::steady_clock::now() + frame_read_time;
    const auto frame = read_frame([&](std::span<std::byte> buffer) {
        return client.receive_exact(buffer, read_deadline, &m_stop).has_value();
    });
    if (!frame)
        return;
    if (frame->kind == forwarded_launch_kind)
        deliver(decode_payload(frame->payload));
    const auto answer = encode_answer(handled_answer);
    // A launch that stopped listening has ended either way; nothing is left to do for it.
    (void)client.send_all(answer, std::chrono::steady_clock::now() + answer_send_time, &m_stop);
}

void GuardEndpoint::deliver(ForwardedLaunch launch)
{
    auto deliveries = m_deliveries;
    auto is_handled = std::make_shared<bool>(false);
    m_handler(std::move(launch), [deliveries, is_handled] {
        {
            std::lock_guard lock(deliveries->mutex);
            *is_handled = true;
        }
        deliveries->changed.notify_all();
    });
    std::unique_lock lock(deliveries->mutex);
    deliveries->changed.wait_for(lock, handling_wait, [&] { return *is_handled || deliveries->is_stopping; });
}

}  // namespace framework::plugins::single_instance

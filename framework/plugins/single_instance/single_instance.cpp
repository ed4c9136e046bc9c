#include "framework/plugins/single_instance.hpp"

#include <optional>
#include <utility>

#include "framework/os/failure_report.hpp"
#include "framework/os/local_socket.hpp"
#include "framework/os/runtime_folder.hpp"
#include "framework/os/single_instance_lock.hpp"
#include "guard_endpoint.hpp"
#include "second_launch.hpp"

namespace framework::plugins {
namespace {

using namespace std::chrono_literals;
using namespace single_instance;

constexpr std::string_view guard_without_names = "single-instance guard: no runtime folder for its names";
constexpr std::string_view guard_without_lock = "single-instance guard: the lock";
constexpr std::string_view guard_without_endpoint = "single-instance guard: no endpoint for later launches";
constexpr std::string_view guard_taken_elsewhere =
    "single-instance guard: another launch became the first instance while the guard was released";

// How long a second launch waits for the running instance to answer.
constexpr auto forward_time = 5s;
// How long an independent instance waits for a first instance that is between
// taking the lock and sharing it.
constexpr auto shared_hold_patience = 1s;

class SingleInstancePlugin final : public Plugin {
public:
    explicit SingleInstancePlugin(SecondInstanceCallback callback) : m_callback(std::move(callback)) { }

    std::string_view name() const override { return "single-instance"; }

    Result<void> initialise(const ApplicationHandle& app, const nlohmann::json&) override
    {
        enforce_single_instance(app);
        return {};
    }

    void on_exit(const ApplicationHandle&) override
    {
        m_released = {.lock = m_lock.has_value(), .endpoint = m_endpoint != nullptr};
        // The lock goes first, so a launch in between becomes a first instance
        // rather than an independent one.
        if (m_lock)
            m_lock->release();
        m_lock.reset();
        m_endpoint.reset();
    }

    // Claims the guard again as at start-up. A launch that became the first
    // instance meanwhile keeps it: this one then runs on as an independent
    // instance, so there are never two first instances.
    void on_exit_abandoned(const ApplicationHandle& app) override
    {
        const Released released = std::exchange(m_released, {});
        if (!released.lock) {
            if (released.endpoint)
                serve_endpoint(app, os::StaleSocket::keep);
            return;
        }
        auto lock = open_lock();
        if (lock && lock->claim == Claim::held_elsewhere) {
            os::report_failure(guard_taken_elsewhere, "this instance runs on without the guard");
            hold_independently(std::move(lock->lock));
            return;
        }
        take_first_instance_guard(app, std::move(lock));
    }

private:
    enum class Claim { owned, held_elsewhere };
    struct ClaimedLock {
        os::SingleInstanceLock lock;
        Claim claim;
    };
    // What the exit hook released, to be taken back.
    struct Released {
        bool lock = false;
        bool endpoint = false;
    };

    void enforce_single_instance(const ApplicationHandle& app)
    {
        const std::string& identifier = app.config().identifier;
        if (identifier.empty())
            return;
        auto folder = os::user_runtime_folder(identifier);
        if (!folder) {
            os::report_failure(guard_without_names, folder.error().text);
            return;
        }
        m_lock_path = *folder / (identifier + "-sim");
        m_endpoint_path = *folder / (identifier + "-siw");

        auto lock = open_lock();
        if (lock && lock->claim == Claim::held_elsewhere) {
            run_as_later_launch(app, std::move(lock->lock));
            return;
        }
        take_first_instance_guard(app, std::move(lock));
    }

    // The lock, claimed if it is free; the system error text when it cannot
    // be opened or claimed for another reason than a holder.
    [[nodiscard]] Result<ClaimedLock> open_lock() const
    {
        auto lock = os::SingleInstanceLock::open(m_lock_path);
        if (!lock)
            return failure_of(lock);
        const Result<bool> claimed = lock->claim_first();
        if (!claimed)
            return failure_of(claimed);
        return ClaimedLock{std::move(*lock), *claimed ? Claim::owned : Claim::held_elsewhere};
    }

    // A lock that could not be opened or claimed makes this launch a first
    // instance all the same, as if it were free.
    void take_first_instance_guard(const ApplicationHandle& app, Result<ClaimedLock> lock)
    {
        if (!lock)
            os::report_failure(guard_without_lock, lock.error().text);
        const bool is_owner = lock.has_value();
        if (is_owner)
            m_lock.emplace(std::move(lock->lock));
        serve_endpoint(app, is_owner ? os::StaleSocket::replace : os::StaleSocket::keep);
    }

    // Shares the lock until the process ends and serves nothing.
    void hold_independently(os::SingleInstanceLock lock)
    {
        // Without the shared hold this instance still runs; a launch after
        // the first instance ends may then become a first instance beside it.
        if (!lock.hold_shared(shared_hold_patience))
            os::report_failure(guard_without_lock, "the lock could not be shared");
        m_independent_lock.emplace(std::move(lock));
    }

    // Forwards to the running instance and ends the process, or, when no
    // endpoint answers, returns as an independent instance that shares the lock
    // until the process ends.
    void run_as_later_launch(const ApplicationHandle& app, os::SingleInstanceLock lock)
    {
        const os::Deadline deadline = std::chrono::steady_clock::now() + forward_time;
        auto connection = os::LocalConnection::connect(m_endpoint_path, deadline);
        if (!connection) {
            hold_independently(std::move(lock));
            return;
        }
        // A running instance that does not answer in time changes nothing: this
        // launch ends the same way.
        if (auto forwarded = forward_launch(*connection, this_launch_payload(), deadline); !forwarded)
            os::report_failure("single-instance guard: forwarding this launch", forwarded.error().text);
        app.end_process(0);
    }

    // A guard endpoint that cannot be set up leaves this instance running
    // without one: it then receives no forwarded launches.
    void serve_endpoint(const ApplicationHandle& app, os::StaleSocket stale)
    {
        auto listener = os::LocalListener::listen(m_endpoint_path, stale);
        if (!listener)
            return os::report_failure(guard_without_endpoint, listener.error().text);
        auto endpoint = GuardEndpoint::start(std::move(*listener), make_launch_handler(app));
        if (!endpoint)
            return os::report_failure(guard_without_endpoint, endpoint.error().text);
        m_endpoint = std::move(*endpoint);
    }

    LaunchHandler make_launch_handler(const ApplicationHandle& app) const
    {
        return [app, callback = m_callback](ForwardedLaunch launch, std::function<void()> handled) {
            app.post_to_ui([app, callback, launch = std::move(launch), handled = std::move(handled)]() mutable {
                // The callback is the application's: what it throws stays here.
                try {
                    if (callback)
                        callback(app, std::move(launch.arguments), std::move(launch.working_directory));
                } catch (...) {
                    os::report_caught_exception("single-instance guard: the second-instance callback");
                }
                handled();
            });
        };
    }

    SecondInstanceCallback m_callback;
    std::filesystem::path m_lock_path;
    std::filesystem::path m_endpoint_path;
    std::optional<os::SingleInstanceLock> m_lock;
    // Kept open until the process ends, never released at the exit event.
    std::optional<os::SingleInstanceLock> m_independent_lock;
    std::unique_ptr<GuardEndpoint> m_endpoint;
    Released m_released;
};

}  // namespace

std::shared_ptr<Plugin> make_single_instance(SecondInstanceCallback callback)
{
    return std::make_shared<SingleInstancePlugin>(std::move(callback));
}

}  // namespace framework::plugins

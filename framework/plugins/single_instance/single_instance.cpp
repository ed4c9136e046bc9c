#include "framework/plugins/single_instance.hpp"

#include <optional>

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
        // The lock goes first, so a launch in between becomes a first instance
        // rather than an independent one.
        if (m_lock)
            m_lock->release();
        m_endpoint.reset();
    }

private:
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
        const std::filesystem::path endpoint_path = *folder / (identifier + "-siw");

        auto lock = os::SingleInstanceLock::open(*folder / (identifier + "-sim"));
        // A lock that cannot be opened or taken for another reason than a
        // holder makes this launch a first instance, as if it were free.
        const Result<bool> claimed = lock ? lock->claim_first() : Result<bool>(false);
        if (!lock || !claimed)
            os::report_failure(guard_without_lock, !lock ? lock.error().text : claimed.error().text);
        const bool is_lock_held_elsewhere = lock && claimed && !*claimed;
        if (is_lock_held_elsewhere) {
            run_as_later_launch(app, std::move(*lock), endpoint_path);
            return;
        }
        const bool is_owner = lock && claimed && *claimed;
        if (is_owner)
            m_lock.emplace(std::move(*lock));
        serve_endpoint(app, endpoint_path, is_owner ? os::StaleSocket::replace : os::StaleSocket::keep);
    }

    // Forwards to the running instance and ends the process, or, when no
    // endpoint answers, returns as an independent instance that shares the lock
    // until the process ends.
    void run_as_later_launch(const ApplicationHandle& app, os::SingleInstanceLock lock,
                             const std::filesystem::path& endpoint_path)
    {
        const os::Deadline deadline = std::chrono::steady_clock::now() + forward_time;
        auto connection = os::LocalConnection::connect(endpoint_path, deadline);
        if (!connection) {
            // Without the shared hold this instance still runs; a launch after
            // the first instance ends may then become a first instance beside it.
            if (!lock.hold_shared(shared_hold_patience))
                os::report_failure(guard_without_lock, "the lock could not be shared");
            m_independent_lock.emplace(std::move(lock));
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
    void serve_endpoint(const ApplicationHandle& app, const std::filesystem::path& path, os::StaleSocket stale)
    {
        auto listener = os::LocalListener::listen(path, stale);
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
    std::optional<os::SingleInstanceLock> m_lock;
    // Kept open until the process ends, never released at the exit event.
    std::optional<os::SingleInstanceLock> m_independent_lock;
    std::unique_ptr<GuardEndpoint> m_endpoint;
};

}  // namespace

std::shared_ptr<Plugin> make_single_instance(SecondInstanceCallback callback)
{
    return std::make_shared<SingleInstancePlugin>(std::move(callback));
}

}  // namespace framework::plugins

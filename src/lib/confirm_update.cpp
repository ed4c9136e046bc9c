#include "lib/confirm_update.hpp"

#include <mutex>
#include <variant>

#include <framework/plugins/updater.hpp>
#include <framework/updater/installer.hpp>

namespace {

// Two confirmations may run at once; only one of them may start an installer.
// The first to get here keeps the lock until the process ends under it, so the
// other waits; it goes on only when the first start failed.
std::mutex installer_start_mutex;

}  // namespace

framework::Result<std::string> confirm_update_task(const framework::ApplicationHandle& app)
{
    auto client = framework::plugins::get_updater(app);
    if (!client)
        return failure_of(client);
    auto outcome = client->check_for_update();
    if (!outcome)
        return failure_of(outcome);
    const auto* update = std::get_if<framework::updater::AvailableUpdate>(&*outcome);
    if (!update)
        return std::string();
    const std::string version = update->version;

    auto package = framework::plugins::download_and_verify(*client, *update);
    if (!package)
        return failure_of(package);
    std::lock_guard installer_start(installer_start_mutex);
    const framework::updater::ExitCleanup cleanup{[&app] { app.on_before_exit(); }, [&app] { app.on_exit_abandoned(); }};
    auto installed = framework::updater::install_update(*update, *package, cleanup);
    if (!installed)
        return failure_of(installed);
    return version;
}

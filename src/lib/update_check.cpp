/*
 * update_check_thread waits, then blocks on AppRuntime while run_update_check runs.
 * run_update_check opens one log, asks the update client, writes a start line and one outcome
 * line, and emits an event to the UI when a newer version is offered.
 */
#include "lib/update_check.hpp"

#include <chrono>
#include <string>
#include <thread>
#include <variant>

#include <framework/app_runtime.hpp>
#include <framework/os/environment.hpp>
#include <framework/os/failure_report.hpp>
#include <framework/plugins/updater.hpp>

#include "lib/update_log.hpp"

namespace {

constexpr const char* update_available_event = "update-available";

}  // namespace

void update_check_thread(framework::ApplicationHandle app)
{
    // The check starts four seconds after the thread starts.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    // The thread body is a boundary: a failure ends the check, never the program.
    try {
        // `app` is captured by reference, and it outlives the call because block_on_app_runtime
        // returns only when the check is done.
        framework::block_on_app_runtime([&app] { run_update_check(app); });
    } catch (...) {
        framework::os::report_caught_exception("update check");
    }
}

void run_update_check(const framework::ApplicationHandle& app)
{
    // If LOCALAPPDATA is unset, the log goes under "."; every line of this check carries the one
    // time stamp taken here.
    UpdateLog log = UpdateLog::open(update_log_path(framework::os::environment_variable("LOCALAPPDATA")));
    const std::string current_version = app.package_version();
    log.write_line("开始检查更新 (version=" + current_version + ")");

    auto client = framework::plugins::get_updater(app);
    // Without an update client the check stops after logging why.
    if (!client)
        return log.write_line("获取updater失败: " + client.error().text);
    auto outcome = client->check_for_update();
    // A check cut short because the program is ending leaves the log as it is.
    if (!outcome && framework::AppRuntime::is_stopping())
        return;
    if (!outcome)
        return log.write_line("check失败: " + outcome.error().text);
    // Any outcome other than AvailableUpdate is logged as no update.
    const auto* update = std::get_if<framework::updater::AvailableUpdate>(&*outcome);
    if (!update)
        return log.write_line("无可用更新");
    const std::string version = update->version;
    log.write_line("发现新版本: " + version + " (current=" + current_version + ")");
    // The pages receive the new version's text as the payload of "update-available".
    app.emit_to_ui(update_available_event, version);
}

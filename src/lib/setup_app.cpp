#include "lib/setup_app.hpp"

#include <optional>
#include <string>

#include <framework/gtk/webview_settings.hpp>
#include <framework/os/thread.hpp>

#include "lib/fatal_exit.hpp"
#include "lib/update_check.hpp"

namespace {

constexpr const char* main_window_label = "main";

void disable_default_context_menu(framework::NativeWebView& webview)
{
    framework::gtk::disable_default_context_menus(webview);
}

// The hook ignores the outcomes of the title and of the web-view setting by
// design: a failure leaves the product name as the title, or the engine's
// context menu on, and start-up goes on either way.
void ignore_outcome(const framework::Result<void>&) { }

// Unnamed, with the default stack size, detached at once; the thread owns its
// own clone of the handle. Nothing waits for it: it ends with the process,
// which ends without static destructors (ApplicationHandle::end_process()),
// so wherever the thread is then, nothing it uses has been destroyed.
void start_update_thread(const framework::ApplicationHandle& app, UpdateThreadBody body)
{
    auto run_body = [body = std::move(body), app]() mutable { body(std::move(app)); };
    auto thread = framework::os::Thread::start(std::move(run_body), std::nullopt, std::nullopt);
    if (!thread)
        exit_fatally("failed to spawn thread: " + thread.error().text);
    thread->detach();
}

}  // namespace

framework::Result<void> setup_app_with_update_thread(const framework::ApplicationHandle& app,
                                                     UpdateThreadBody update_thread_body)
{
    const std::string version = app.package_version();
    if (auto window = app.find_webview_window(main_window_label))
        app.set_window_title(*window, "Pemmel工作台 v" + version, ignore_outcome);
    if (auto window = app.find_webview_window(main_window_label))
        app.with_native_webview(*window, disable_default_context_menu, ignore_outcome);
    start_update_thread(app, std::move(update_thread_body));
    return {};
}

framework::Result<void> setup_app(const framework::ApplicationHandle& app)
{
    return setup_app_with_update_thread(app, update_check_thread);
}

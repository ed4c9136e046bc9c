/*
 * Gives code outside the core a handle that forwards context and config reads, event emission,
 * exit requests and plugin lookup to the shared ApplicationCore it holds. Window operations go
 * through on_ui_thread, which runs the backend call at once when already on the UI thread and
 * otherwise posts it. Either way the outcome goes to the caller's handler or, without one, a
 * default that reports failures.
 */
#include "framework/application_handle.hpp"

#include "framework/application_core.hpp"
#include "framework/os/failure_report.hpp"

namespace framework {

std::string ApplicationHandle::package_version() const
{
    return m_core->context().package.version.to_string();
}

const ApplicationContext& ApplicationHandle::context() const
{
    return m_core->context();
}

const ApplicationConfig& ApplicationHandle::config() const
{
    return m_core->context().config;
}

std::optional<WindowRef> ApplicationHandle::find_webview_window(std::string_view label) const
{
    WindowBackend* backend = m_core->backend();
    // A window counts as found only when a backend is attached and knows the label; the returned
    // reference holds nothing but a copy of that label.
    if (!backend || !backend->has_window(label))
        return std::nullopt;
    return WindowRef{std::string(label)};
}

namespace {

// Runs `work` on the UI thread (at once when already there) and hands its
// outcome on; without a handler, a failure is reported on stderr.
void on_ui_thread(const std::shared_ptr<ApplicationCore>& core, std::string_view what,
                  std::function<Result<void>(WindowBackend&)> work, OutcomeHandler on_outcome)
{
    // The default handler captures `what` as a string_view, which stays valid because every caller
    // here passes a string literal.
    if (!on_outcome) {
        on_outcome = [what](const Result<void>& outcome) {
            if (!outcome)
                os::report_failure(what, outcome.error().text);
        };
    }
    WindowBackend* backend = core->backend();
    // With no backend attached the work never runs: the handler hears "window not found" at once,
    // on the calling thread.
    if (!backend) {
        on_outcome(make_error("window not found"));
        return;
    }
    // On the UI thread the work runs inline, so the handler has already been called when this
    // returns.
    if (backend->is_ui_thread()) {
        on_outcome(work(*backend));
        return;
    }
    // The posted work keeps the application, and with it the backend, alive.
    core->post_to_ui([core, work = std::move(work), on_outcome = std::move(on_outcome)] {
        on_outcome(work(*core->backend()));
    });
}

}  // namespace

// The label is copied and the title moved into the work, so both live until the UI thread runs it.
void ApplicationHandle::set_window_title(const WindowRef& window, std::string title, OutcomeHandler on_outcome) const
{
    on_ui_thread(
        m_core, "set_window_title",
        [label = window.label, title = std::move(title)](WindowBackend& backend) {
            return backend.set_title(label, title);
        },
        std::move(on_outcome));
}

void ApplicationHandle::with_native_webview(const WindowRef& window, std::function<void(NativeWebView&)> closure,
                                            OutcomeHandler on_outcome) const
{
    on_ui_thread(
        m_core, "with_native_webview",
        [label = window.label, closure = std::move(closure)](WindowBackend& backend) {
            return backend.with_native_webview(label, closure);
        },
        std::move(on_outcome));
}

void ApplicationHandle::emit_to_ui(std::string_view event, const nlohmann::json& payload) const
{
    m_core->emit(event, payload);
}

// Asks the backend to quit through a posted task; end_process below instead stops the runtime,
// runs the exit hooks and exits without the backend's quit.
void ApplicationHandle::request_app_exit(int exit_code) const
{
    m_core->request_exit(exit_code);
}

void ApplicationHandle::end_process(int exit_code) const
{
    m_core->end_process(exit_code);
}

void ApplicationHandle::post_to_ui(std::function<void()> task) const
{
    m_core->post_to_ui(std::move(task));
}

// on_before_exit runs each plugin's on_exit at most once; on_exit_abandoned undoes them in reverse
// order and lets them run again.
void ApplicationHandle::on_before_exit() const
{
    m_core->run_exit_hooks();
}

void ApplicationHandle::on_exit_abandoned() const
{
    m_core->take_back_exit_hooks();
}

std::shared_ptr<Plugin> ApplicationHandle::find_plugin(std::string_view name) const
{
    return m_core->find_plugin(name);
}

}  // namespace framework

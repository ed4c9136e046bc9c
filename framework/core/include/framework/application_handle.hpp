#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/context.hpp"
#include "framework/result.hpp"

namespace framework {

class Plugin;
class NativeWebView;  // the engine's web view; only framework/gtk can use it
class ApplicationCore;

// A window that exists, found by its label.
struct WindowRef {
    std::string label;
};

// Receives the outcome of work done on the UI thread, on the UI thread. An
// empty handler stands for "report a failure on stderr".
using OutcomeHandler = std::function<void(Result<void>)>;

// The shared, clonable handle to the running application. Copies refer to the
// same application; every method may be called from any thread (engine work is
// carried to the UI thread through post_to_ui()). A default-constructed handle
// refers to nothing and must not be used.
class ApplicationHandle {
public:
    ApplicationHandle() = default;
    explicit ApplicationHandle(std::shared_ptr<ApplicationCore> core) : m_core(std::move(core)) { }

    [[nodiscard]] bool is_valid() const { return m_core != nullptr; }

    // The package version in its standard text form, e.g. "3.3.7".
    [[nodiscard]] std::string package_version() const;
    [[nodiscard]] const ApplicationContext& context() const;
    [[nodiscard]] const ApplicationConfig& config() const;

    // The window with that label and its web view, or nothing.
    [[nodiscard]] std::optional<WindowRef> find_webview_window(std::string_view label) const;
    // Sets the title on the UI thread: at once when called there, else once the
    // loop takes the posted work up. `on_outcome` then gets success, or
    // "window not found" when the window no longer exists. Nothing waits, so a
    // call on the UI thread cannot deadlock and one from elsewhere returns at once.
    void set_window_title(const WindowRef& window, std::string title, OutcomeHandler on_outcome) const;
    // Runs the closure with the window's web view on the UI thread, at once or
    // posted as set_window_title() does. `on_outcome` gets success, or "window
    // not found" when the window no longer exists; the closure then never runs.
    void with_native_webview(const WindowRef& window, std::function<void(NativeWebView&)> closure,
                             OutcomeHandler on_outcome) const;

    // Delivers the event with its JSON payload to every listener registered
    // through "plugin:event|listen" for that name, in every web view.
    void emit_to_ui(std::string_view event, const nlohmann::json& payload) const;

    // Asks the event loop to end with the exit code and returns at once. When the
    // loop is already gone, ends the process at once (end_process()).
    void request_app_exit(int exit_code) const;

    // Ends the process with the exit code: stops AppRuntime (queued tasks never
    // start, running ones finish), runs the clean-up before exit, flushes
    // the standard streams and ends without static destructors, so no thread
    // still alive can meet destroyed state. Of several threads that call it,
    // the first ends the process with its code; the others wait for that.
    [[noreturn]] void end_process(int exit_code) const;

    // The one way onto the UI thread: runs the task there, in posting order.
    // Tasks posted before the loop starts run once it does.
    void post_to_ui(std::function<void()> task) const;

    // The clean-up before exit: runs every plugin's exit hook, unless they
    // have run and not been taken back since.
    void on_before_exit() const;
    // For a process that goes on after on_before_exit() (an installer that did
    // not start): every plugin takes back what its exit hook released, and the
    // next exit runs the hooks again.
    void on_exit_abandoned() const;

    // The registered plugin of that name, or nullptr.
    [[nodiscard]] std::shared_ptr<Plugin> find_plugin(std::string_view name) const;

    [[nodiscard]] ApplicationCore& core() const { return *m_core; }

private:
    std::shared_ptr<ApplicationCore> m_core;
};

}  // namespace framework

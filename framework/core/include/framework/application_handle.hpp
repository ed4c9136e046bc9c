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
    // Sets the title on the UI thread. Fails when the window no longer exists.
    [[nodiscard]] Result<void> set_window_title(const WindowRef& window, std::string title) const;
    // Runs the closure on the UI thread with the window's web view. Fails when the
    // window no longer exists; the closure then never runs.
    [[nodiscard]] Result<void> with_native_webview(const WindowRef& window,
                                                   std::function<void(NativeWebView&)> closure) const;

    // Delivers the event with its JSON payload to every listener registered
    // through "plugin:event|listen" for that name, in every web view.
    void emit_to_ui(std::string_view event, const nlohmann::json& payload) const;

    // Asks the event loop to end with the exit code and returns at once. When the
    // loop is already gone, runs on_before_exit() and ends the process at once.
    void request_app_exit(int exit_code) const;

    // The one way onto the UI thread: runs the task there, in posting order.
    // Tasks posted before the loop starts run once it does.
    void post_to_ui(std::function<void()> task) const;

    // Runs every plugin's exit hook, once per process however often it is called.
    void on_before_exit() const;

    // The registered plugin of that name, or nullptr.
    [[nodiscard]] std::shared_ptr<Plugin> find_plugin(std::string_view name) const;

    [[nodiscard]] ApplicationCore& core() const { return *m_core; }

private:
    std::shared_ptr<ApplicationCore> m_core;
};

}  // namespace framework

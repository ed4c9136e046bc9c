#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace framework {

class NativeWebView;

// The narrow interface between the generic application logic and the engine
// and desktop.
// Public methods keep the bookkeeping and call the protected *_impl; the GTK
// backend lives in framework/gtk, tests use a fake.
class WindowBackend {
public:
    virtual ~WindowBackend() = default;

    // Queues the task for the UI thread; callable from any thread, also before the loop runs.
    void post_to_ui(std::function<void()> task) { post_to_ui_impl(std::move(task)); }
    // Whether the calling thread is the UI thread, the one that runs the loop
    // (and, before it runs, starts the application).
    [[nodiscard]] bool is_ui_thread() const { return is_ui_thread_impl(); }
    // The following run on the UI thread only.
    [[nodiscard]] bool has_window(std::string_view label) const { return has_window_impl(label); }
    [[nodiscard]] Result<void> set_title(std::string_view label, const std::string& title)
    {
        return set_title_impl(label, title);
    }
    // Runs the script in the main frame of the window's web view; the result is ignored.
    [[nodiscard]] Result<void> run_script(std::string_view label, const std::string& script)
    {
        return run_script_impl(label, script);
    }
    [[nodiscard]] Result<void> with_native_webview(std::string_view label,
                                                   const std::function<void(NativeWebView&)>& closure)
    {
        return with_native_webview_impl(label, closure);
    }
    // Ends the event loop with the exit code; false when no loop runs.
    [[nodiscard]] bool quit(int exit_code) { return quit_impl(exit_code); }
    // Hands the URI to the desktop's default handler for its scheme, never a
    // shell command line. Fails with the handler's error text.
    [[nodiscard]] Result<void> open_uri(const std::string& uri) { return open_uri_impl(uri); }

protected:
    virtual void post_to_ui_impl(std::function<void()> task) = 0;
    [[nodiscard]] virtual bool is_ui_thread_impl() const = 0;
    [[nodiscard]] virtual bool has_window_impl(std::string_view label) const = 0;
    [[nodiscard]] virtual Result<void> set_title_impl(std::string_view label, const std::string& title) = 0;
    [[nodiscard]] virtual Result<void> run_script_impl(std::string_view label, const std::string& script) = 0;
    [[nodiscard]] virtual Result<void> with_native_webview_impl(std::string_view label,
                                                                const std::function<void(NativeWebView&)>& closure) = 0;
    [[nodiscard]] virtual bool quit_impl(int exit_code) = 0;
    [[nodiscard]] virtual Result<void> open_uri_impl(const std::string& uri) = 0;
};

}  // namespace framework

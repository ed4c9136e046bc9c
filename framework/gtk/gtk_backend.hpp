#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "framework/context.hpp"
#include "framework/window_backend.hpp"

namespace framework::gtk {

// The GTK + WebKitGTK side of WindowBackend: windows with one web view each,
// the GLib main loop and posting onto it.
class GtkBackend final : public WindowBackend {
public:
    // Made on the thread that will run the loop: that thread is the UI thread.
    GtkBackend() = default;
    GtkBackend(const GtkBackend&) = delete;
    GtkBackend& operator=(const GtkBackend&) = delete;

    // Creates the window and its web view from the settings and starts loading
    // `start_uri`. UI thread, after gtk_init_check().
    [[nodiscard]] Result<void> create_window(const WindowSettings& settings, WebKitWebContext* web_context,
                                             WebKitUserContentManager* content_manager, const std::string& start_uri);

    // Runs the main loop until quit() or the last window closes; gives the exit code.
    [[nodiscard]] int run_loop();

    // The label of the window that holds the web view, or "" when it is none of ours.
    [[nodiscard]] std::string window_label_of(WebKitWebView* view) const;

protected:
    void post_to_ui_impl(std::function<void()> task) override;
    [[nodiscard]] bool is_ui_thread_impl() const override { return std::this_thread::get_id() == m_ui_thread; }
    [[nodiscard]] bool has_window_impl(std::string_view label) const override;
    [[nodiscard]] Result<void> set_title_impl(std::string_view label, const std::string& title) override;
    [[nodiscard]] Result<void> run_script_impl(std::string_view label, const std::string& script) override;
    [[nodiscard]] Result<void> with_native_webview_impl(std::string_view label,
                                                        const std::function<void(NativeWebView&)>& closure) override;
    [[nodiscard]] bool quit_impl(int exit_code) override;
    [[nodiscard]] Result<void> open_uri_impl(const std::string& uri) override;

private:
    struct Window {
        std::string label;
        GtkWindow* window;
        WebKitWebView* view;
    };

    [[nodiscard]] const Window* find(std::string_view label) const;
    static void on_window_destroyed(GtkWidget* widget, gpointer backend);

    // Changed on the UI thread only; read from any thread by has_window().
    const std::thread::id m_ui_thread = std::this_thread::get_id();
    mutable std::mutex m_windows_mutex;
    std::vector<Window> m_windows;
    int m_exit_code = 0;
    bool m_loop_running = false;
};

}  // namespace framework::gtk

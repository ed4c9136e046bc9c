#include "gtk_backend.hpp"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "framework/bridge.hpp"
#include "framework/gtk/native_webview.hpp"
#include "framework/os/environment.hpp"
#include "framework/os/error_text.hpp"
#include "framework/os/failure_report.hpp"
#include "gio_error_number.hpp"
#include "gobject_ptr.hpp"

namespace framework::gtk {
namespace {

gboolean run_posted_task(gpointer data)
{
    auto* task = static_cast<std::function<void()>*>(data);
    try {
        (*task)();
    } catch (...) {
        // A posted task is a boundary: nothing it throws may unwind into GLib.
        os::report_caught_exception("task on the UI thread");
    }
    return G_SOURCE_REMOVE;
}

void delete_posted_task(gpointer data)
{
    delete static_cast<std::function<void()>*>(data);
}

// Local pages are served only as a top-level document: a frame (of any page)
// that navigates to the local origin gets nothing.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
    const char* uri = response ? webkit_uri_response_get_uri(response) : nullptr;
    std::string local_prefix = std::string(local_scheme) + ":";
    if (!uri || g_ascii_strncasecmp(uri, local_prefix.c_str(), local_prefix.size()) != 0)
        return FALSE;
    if (webkit_response_policy_decision_is_main_frame_main_resource(response_decision))
        return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Files dragged onto the window from another program are taken by the window
// itself: left to the web view, a dropped file would be loaded in place of the
// page. Drags that start inside the page are the page's own.
gboolean take_file_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer)
{
    if (gtk_drag_get_source_widget(context))
        return FALSE;
    const GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
    for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
        if (GDK_POINTER_TO_ATOM(target->data) != uri_list)
            continue;
        gtk_drag_finish(context, FALSE, FALSE, time);
        return TRUE;
    }
    return FALSE;
}

// Pages never open windows of their own; links with target "_blank" go to the
// URL opener through its page script.
GtkWidget* refuse_new_window(WebKitWebView*, WebKitNavigationAction*, gpointer)
{
    return nullptr;
}

// Nothing but the engine allocates in here: the sanitizer build's leak check
// knows the engine's own leaks from building a view by this function's name
// (tests/sanitizers/lsan.supp).
WebKitWebView* new_web_view(WebKitWebContext* web_context, WebKitUserContentManager* content_manager)
{
    return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                        content_manager, nullptr));
}

}  // namespace

Result<void> GtkBackend::create_window(const WindowSettings& settings, WebKitWebContext* web_context,
                                       WebKitUserContentManager* content_manager, const std::string& start_uri)
{
    if (find(settings.label))
        return make_error("a window with the label `" + settings.label + "` already exists");

    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    if (!window)
        return make_error("the window could not be created");
    gtk_window_set_title(window, settings.title.c_str());
    // The default size is the inner size, without the frame.
    gtk_window_set_default_size(window, static_cast<int>(settings.width), static_cast<int>(settings.height));
    if (settings.min_width || settings.min_height || settings.max_width || settings.max_height) {
        GdkGeometry geometry{};
        int hints = 0;
        if (settings.min_width || settings.min_height) {
            geometry.min_width = static_cast<int>(settings.min_width.value_or(0));
            geometry.min_height = static_cast<int>(settings.min_height.value_or(0));
            hints |= GDK_HINT_MIN_SIZE;
        }
        if (settings.max_width || settings.max_height) {
            geometry.max_width = static_cast<int>(settings.max_width.value_or(G_MAXINT16));
            geometry.max_height = static_cast<int>(settings.max_height.value_or(G_MAXINT16));
            hints |= GDK_HINT_MAX_SIZE;
        }
        gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
    }
    gtk_window_set_resizable(window, settings.resizable);
    gtk_window_set_decorated(window, settings.decorations);
    gtk_window_set_deletable(window, settings.closable);
    gtk_window_set_skip_taskbar_hint(window, settings.skip_taskbar);
    gtk_window_set_keep_above(window, settings.always_on_top);
    gtk_window_set_keep_below(window, settings.always_on_bottom);
    gtk_window_set_accept_focus(window, settings.focusable);
    gtk_window_set_focus_on_map(window, settings.focus);
    if (settings.center)
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    if (settings.x && settings.y)
        gtk_window_move(window, static_cast<int>(*settings.x), static_cast<int>(*settings.y));

    WebKitWebView* view = new_web_view(web_context, content_manager);
    if (!view) {
        gtk_widget_destroy(GTK_WIDGET(window));
        return make_error("the web view could not be created");
    }
    WebKitSettings* view_settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_javascript(view_settings, !settings.javascript_disabled);
    webkit_settings_set_enable_developer_extras(view_settings, settings.devtools.value_or(false));
    // Pages are painted without the engine's compositor. With it, every frame
    // of a page full of frames keeps GL layers and tiles: measured on a
    // workspace of eight workbench frames, the web process takes about twice
    // the memory, and where GL is software (no GPU, remote and virtual
    // displays) a canvas redrawn on every frame runs at a third of the rate.
    // The cost is on machines with a GPU, where heavy canvas and 3D-transform
    // pages lose GPU compositing; WebGL and video still work.
    webkit_settings_set_hardware_acceleration_policy(view_settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (settings.user_agent)
        webkit_settings_set_user_agent(view_settings, settings.user_agent->c_str());
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(refuse_new_window), nullptr);
    if (settings.drag_drop_enabled)
        g_signal_connect(view, "drag-drop", G_CALLBACK(take_file_drop), nullptr);

    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), this);
    {
        std::lock_guard lock(m_windows_mutex);
        m_windows.push_back({settings.label, window, view});
    }

    webkit_web_view_load_uri(view, start_uri.c_str());
    if (settings.maximized)
        gtk_window_maximize(window);
    if (settings.fullscreen)
        gtk_window_fullscreen(window);
    if (settings.visible)
        gtk_widget_show_all(GTK_WIDGET(window));
    return {};
}

int GtkBackend::run_loop()
{
    if (m_windows.empty())
        return m_exit_code;
    m_loop_running = true;
    gtk_main();
    m_loop_running = false;
    return m_exit_code;
}

std::string GtkBackend::window_label_of(WebKitWebView* view) const
{
    auto window = std::find_if(m_windows.begin(), m_windows.end(), [&](const Window& w) { return w.view == view; });
    return window == m_windows.end() ? std::string() : window->label;
}

void GtkBackend::post_to_ui_impl(std::function<void()> task)
{
    // The default main context is thread-safe to attach to, also before gtk_main() runs.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted_task, new std::function<void()>(std::move(task)),
                    delete_posted_task);
}

bool GtkBackend::has_window_impl(std::string_view label) const
{
    std::lock_guard lock(m_windows_mutex);
    return find(label) != nullptr;
}

Result<void> GtkBackend::set_title_impl(std::string_view label, const std::string& title)
{
    const Window* window = find(label);
    if (!window)
        return make_error("window not found");
    gtk_window_set_title(window->window, title.c_str());
    return {};
}

Result<void> GtkBackend::run_script_impl(std::string_view label, const std::string& script)
{
    const Window* window = find(label);
    if (!window)
        return make_error("window not found");
    webkit_web_view_evaluate_javascript(window->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    return {};
}

Result<void> GtkBackend::with_native_webview_impl(std::string_view label,
                                                  const std::function<void(NativeWebView&)>& closure)
{
    const Window* window = find(label);
    if (!window)
        return make_error("window not found");
    NativeWebView native(window->view);
    closure(native);
    return {};
}

bool GtkBackend::quit_impl(int exit_code)
{
    if (!m_loop_running)
        return false;
    m_exit_code = exit_code;
    gtk_main_quit();
    return true;
}

// A failure answers in the system error form, like every other system error:
// GIO's own message would read differently from all the rest. That message
// goes to stderr instead, so what the desktop said is kept.
Result<void> GtkBackend::open_uri_impl(const std::string& uri)
{
    // The application opening the link gets the user's environment, not the
    // defaults this process set for itself.
    GObjectPtr<GAppLaunchContext> launch_context(g_app_launch_context_new());
    for (const std::string& name : os::own_defaults())
        g_app_launch_context_unsetenv(launch_context.get(), name.c_str());
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), launch_context.get(), &error))
        return {};
    const std::unique_ptr<GError, decltype(&g_error_free)> owned_error(error, g_error_free);
    os::report_failure("opening a link", error ? error->message : "the desktop gave no reason");
    return make_error(os::error_text(error ? error_number_of(*error) : EIO));
}

const GtkBackend::Window* GtkBackend::find(std::string_view label) const
{
    auto window = std::find_if(m_windows.begin(), m_windows.end(), [&](const Window& w) { return w.label == label; });
    return window == m_windows.end() ? nullptr : &*window;
}

void GtkBackend::on_window_destroyed(GtkWidget* widget, gpointer data)
{
    auto* backend = static_cast<GtkBackend*>(data);
    {
        std::lock_guard lock(backend->m_windows_mutex);
        std::erase_if(backend->m_windows, [&](const Window& w) { return GTK_WIDGET(w.window) == widget; });
    }
    // The application ends with its last window.
    if (backend->m_windows.empty() && backend->m_loop_running)
        gtk_main_quit();
}

}  // namespace framework::gtk

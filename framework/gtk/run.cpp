/*
 * Starts a GTK application. It builds the ApplicationCore from the builder's plugins and hooks,
 * attaches a GtkBackend and initialises the plugins, then opens GTK and sets the default window
 * icon. Next it makes a persistent WebKit web context with the local and IPC schemes, and one
 * content manager carrying the bridge script. Each window marked for creation is built with its
 * start URI, the setup hook runs, and the loop's exit code is handed to end_process. A plugin
 * failure is returned to the caller; every later failure goes through fail_setup and exits with
 * status 101.
 */
#include "framework/gtk/run.hpp"

#include <cstdio>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "framework/application_core.hpp"
#include "framework/bridge.hpp"
#include "framework/os/data_folders.hpp"
#include "framework/os/process.hpp"
#include "gobject_ptr.hpp"
#include "gtk_backend.hpp"
#include "scheme_handlers.hpp"
#include "software_painting.hpp"

namespace framework {
namespace {

// Never returns: it prints the message, flushes stderr and exits with status 101, which callers
// see in place of an error result.
[[noreturn]] void fail_setup(const std::string& text)
{
    std::fprintf(stderr, "Failed to setup app: %s\n", text.c_str());
    std::fflush(stderr);
    os::exit_now(101);
}

// A persistent profile in per-user folders named after the identifier, so
// local storage survives every restart.
Result<gtk::GObjectPtr<WebKitWebContext>> make_web_context(const ApplicationConfig& config)
{
    // If either folder lookup fails, that failure becomes the returned error, and run() passes it
    // to fail_setup.
    auto data = os::user_data_folder();
    if (!data)
        return failure_of(data);
    auto cache = os::user_cache_folder();
    if (!cache)
        return failure_of(cache);
    // Each profile lives in a subfolder named by the identifier, for example <data
    // folder>/<identifier> and <cache folder>/<identifier>.
    std::string data_folder = (*data / config.identifier).string();
    std::string cache_folder = (*cache / config.identifier).string();
    gtk::GObjectPtr<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
        "base-data-directory", data_folder.c_str(), "base-cache-directory", cache_folder.c_str(), nullptr));
    return gtk::GObjectPtr<WebKitWebContext>(webkit_web_context_new_with_website_data_manager(data_manager.get()));
}

void set_default_window_icon(const RgbaImage& icon)
{
    // Skips the icon when the buffer holds fewer than width*height*4 bytes or the width is zero.
    // For example, a 16x16 icon needs at least 1024 bytes.
    if (icon.rgba.size() < static_cast<std::size_t>(icon.width) * icon.height * 4 || icon.width == 0)
        return;
    // The pixels are constant data: referenced, never copied or freed.
    gtk::GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                               static_cast<int>(icon.width),
                                                               static_cast<int>(icon.height),
                                                               static_cast<int>(icon.width * 4), nullptr, nullptr));
    // Sets the icon used by windows that have none of their own, so it must run before the windows
    // are created below.
    gtk_window_set_default_icon(pixbuf.get());
}

// The bridge and the plugins' page scripts, for the local page's top frame only.
gtk::GObjectPtr<WebKitUserContentManager> make_content_manager(const ApplicationCore& core)
{
    gtk::GObjectPtr<WebKitUserContentManager> manager(webkit_user_content_manager_new());
    std::string script = bridge_page_script(core);
    std::string local_pages = std::string(local_origin) + "/*";
    const char* allow_list[] = {local_pages.c_str(), nullptr};
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(manager.get(), user_script);
    // Drops this function's reference once the script has been handed to the manager.
    webkit_user_script_unref(user_script);
    return manager;
}

// Full URLs containing "://" pass through unchanged. Anything else is a path on the local origin,
// with a leading slash added when missing: "index.html" becomes <local_origin>/index.html, and ""
// becomes <local_origin>/.
std::string start_uri(const WindowSettings& settings)
{
    std::string path = settings.url;
    if (path.find("://") != std::string::npos)
        return path;
    if (path.empty() || path.front() != '/')
        path.insert(path.begin(), '/');
    return std::string(local_origin) + path;
}

}  // namespace

namespace gtk {

Result<void> run(const AppBuilder& builder, ApplicationContext context)
{
    paint_ui_in_software();  // first: it sets the environment, before other threads start
    auto core = std::make_shared<ApplicationCore>(std::move(context), builder.plugins(), builder.invoke_handler(),
                                                  builder.setup_hook());
    auto backend = std::make_shared<GtkBackend>();
    core->attach_backend(backend);
    // Plugins initialise before GTK is opened, and this is the only failure returned to the caller
    // rather than ending the process.
    if (auto initialised = core->initialise_plugins(); !initialised)
        return initialised;

    // Passing no argv means GTK reads no command-line options.
    if (!gtk_init_check(nullptr, nullptr))
        fail_setup("failed to initialize GTK: cannot open display");

    const ApplicationConfig& config = core->context().config;
    set_default_window_icon(core->context().default_window_icon);
    auto web_context = make_web_context(config);
    if (!web_context)
        fail_setup(web_context.error().text);
    // The schemes are registered before any window starts loading its start URI from this context.
    gtk::register_schemes(web_context->get(), core, *backend);
    auto content_manager = make_content_manager(*core);
    // Windows are created in config order, all sharing one web context and one content manager.
    // The first failure ends the process.
    for (const WindowSettings& settings : config.windows) {
        if (!settings.create)
            continue;
        auto created = backend->create_window(settings, web_context->get(), content_manager.get(), start_uri(settings));
        if (!created)
            fail_setup(created.error().text);
    }
    // The setup hook runs only after every configured window exists.
    if (auto hooked = core->run_setup_hook(); !hooked)
        fail_setup(hooked.error().text);

    // run_loop returns the stored exit code at once when no window was created; otherwise it
    // returns the code after the loop ends.
    core->end_process(backend->run_loop());
}

}  // namespace gtk
}  // namespace framework

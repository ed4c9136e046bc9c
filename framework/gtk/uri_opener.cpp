/*
 * Opens a URI through GIO's default handler for its scheme, turning a failed launch into an error
 * result carrying GLib's message.
 */
#include "framework/gtk/uri_opener.hpp"

#include <gio/gio.h>

namespace framework::gtk {

Result<void> open_uri_with_default_handler(const std::string& uri)
{
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
        return {};
    std::string text = error && error->message ? error->message : "the URI could not be opened";
    if (error)
        g_error_free(error);
    return make_error(text);
}

}  // namespace framework::gtk

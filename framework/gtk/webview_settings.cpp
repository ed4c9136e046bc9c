#include "framework/gtk/webview_settings.hpp"

#include "framework/gtk/native_webview.hpp"

namespace framework::gtk {
namespace {

gboolean refuse_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer)
{
    return TRUE;
}

}  // namespace

void disable_default_context_menus(NativeWebView& webview)
{
    // The signal covers the page and every frame in it, whatever the origin.
    g_signal_connect(webview.view(), "context-menu", G_CALLBACK(refuse_context_menu), nullptr);
}

}  // namespace framework::gtk

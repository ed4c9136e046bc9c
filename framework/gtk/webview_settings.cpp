#include "framework/gtk/webview_settings.hpp"

namespace framework::gtk {

void disable_default_context_menus(NativeWebView& webview)
{
    (void)webview;
}

}  // namespace framework::gtk

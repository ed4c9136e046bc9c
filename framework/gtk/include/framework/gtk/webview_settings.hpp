#pragma once

namespace framework {

class NativeWebView;

namespace gtk {

// Turns the engine's own context menu off for the page and every frame in it
// (right click, Shift+F10 and the Menu key). Call on the UI thread, e.g. from
// ApplicationHandle::with_native_webview().
void disable_default_context_menus(NativeWebView& webview);

}  // namespace gtk
}  // namespace framework

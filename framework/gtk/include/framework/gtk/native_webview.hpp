#pragma once

#include <webkit2/webkit2.h>

namespace framework {

// The engine's web view behind the opaque type that ApplicationHandle hands out.
class NativeWebView {
public:
    explicit NativeWebView(WebKitWebView* view) : m_view(view) { }
    [[nodiscard]] WebKitWebView* view() const { return m_view; }

private:
    WebKitWebView* m_view;
};

}  // namespace framework

#pragma once

#include <memory>

#include <webkit2/webkit2.h>

namespace framework {
class ApplicationCore;
}

namespace framework::gtk {

class GtkBackend;

// Registers the local page origin (served from the asset table) and the IPC
// scheme (the page bridge) on the web context, both secure and CORS-enabled.
void register_schemes(WebKitWebContext* web_context, std::shared_ptr<ApplicationCore> core, GtkBackend& backend);

}  // namespace framework::gtk

#include "software_painting.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "framework/os/environment.hpp"
#include "framework/os/file_system.hpp"

namespace framework::gtk {
namespace {

std::vector<std::string> render_nodes()
{
    auto names = os::list_folder("/dev/dri");
    if (!names)
        return {};
    std::vector<std::string> nodes;
    std::copy_if(names->begin(), names->end(), std::back_inserter(nodes),
                 [](const std::string& name) { return name.starts_with("renderD"); });
    return nodes;
}

}  // namespace

void paint_ui_in_software()
{
    os::set_own_default("GDK_GL", "disable");
    os::set_own_default("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    // The engine opens GL in the UI process to learn which render node the web
    // process should use. Named here, it needn't: the one node when there is one
    // (the node it would find), a device that is no GPU when there is none (the
    // web process then picks its GL as it would without one). With several, the
    // engine is left to find the display's own.
    const std::vector<std::string> nodes = render_nodes();
    if (nodes.size() <= 1)
        os::set_own_default("WEBKIT_WEB_RENDER_DEVICE_FILE", nodes.empty() ? "/dev/null" : "/dev/dri/" + nodes.front());
}

}  // namespace framework::gtk

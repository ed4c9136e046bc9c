#include "framework/bridge.hpp"

#include "framework/application_core.hpp"

namespace framework {

void handle_bridge_call(ApplicationCore& core, BridgeCall call, BridgeResponder responder)
{
    (void)core;
    (void)call;
    responder(BridgeAnswer{});
}

std::string bridge_page_script(const ApplicationCore& core)
{
    (void)core;
    return {};
}

}  // namespace framework

#include "lib/startup_handlers.hpp"

// Placeholders until the page commands and the start-up hook land.
bool invoke_handler(framework::InvokeRequest& request)
{
    (void)request;
    return false;
}

framework::Result<void> setup_app(const framework::ApplicationHandle& app)
{
    (void)app;
    return {};
}

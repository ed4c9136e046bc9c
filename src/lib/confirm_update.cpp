#include "lib/confirm_update.hpp"

framework::Result<std::string> confirm_update_task(const framework::ApplicationHandle& app)
{
    (void)app;
    // Downloading and installing is not wired into this build yet.
    return framework::make_error("The update client is not set up in this build.");
}

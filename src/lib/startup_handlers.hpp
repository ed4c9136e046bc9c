#pragma once

#include <framework/app.hpp>

// The command handler and the start-up hook installed by run().
[[nodiscard]] bool invoke_handler(framework::InvokeRequest& request);
[[nodiscard]] framework::Result<void> setup_app(const framework::ApplicationHandle& app);

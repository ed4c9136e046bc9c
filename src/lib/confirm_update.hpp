#pragma once

#include <string>

#include <framework/application_handle.hpp>
#include <framework/result.hpp>

// The work behind confirm_update, run on a worker of AppRuntime: checks the
// update server again, downloads and verifies the offered package and starts
// its installer after the application's clean-up before exit, which ends the
// process (nothing is returned then). Gives the empty text when no newer
// release is offered any more, or the first failing step's error text.
[[nodiscard]] framework::Result<std::string> confirm_update_task(const framework::ApplicationHandle& app);

#pragma once

#include <string>

#include <framework/application_handle.hpp>
#include <framework/result.hpp>

// The work behind confirm_update, run on a worker of AppRuntime: gives the text
// the page receives on success, or the error text it receives on failure.
[[nodiscard]] framework::Result<std::string> confirm_update_task(const framework::ApplicationHandle& app);

#pragma once

#include <memory>

#include "framework/plugin.hpp"

namespace framework::plugins {

// The plugin "process": "exit" {code} ends the application with that exit code
// through the event loop; "restart" runs every exit hook, starts the program
// again with its original arguments and ends this process with code 0.
[[nodiscard]] std::shared_ptr<Plugin> make_process_control();

}  // namespace framework::plugins

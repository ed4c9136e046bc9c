#pragma once

#include <memory>
#include <vector>

#include <framework/plugin.hpp>

// Assembles the application (its four plugins in order, the command handler,
// the start-up hook), builds the context on its own thread and runs the event
// loop. Never returns: the process ends with the loop's exit code, or with 101
// and a message on stderr when start-up fails. `extra_plugins` are registered
// after the application's own (test builds add a probe there).
[[noreturn]] void run(std::vector<std::shared_ptr<framework::Plugin>> extra_plugins = {});

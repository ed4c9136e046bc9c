#pragma once

#include <memory>
#include <vector>

#include "framework/plugin.hpp"

namespace framework {

// The framework's own plugins that every application has: "app" (name,
// version, identifier, bundle type, framework version) and "event" (listen,
// unlisten).
[[nodiscard]] std::vector<std::shared_ptr<Plugin>> make_builtin_plugins();

}  // namespace framework

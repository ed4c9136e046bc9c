#pragma once

#include <optional>
#include <string>

namespace framework::os {

// The value of an environment variable, or nothing when it is not set.
[[nodiscard]] std::optional<std::string> environment_variable(const std::string& name);

}  // namespace framework::os

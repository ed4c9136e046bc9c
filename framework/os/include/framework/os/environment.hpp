#pragma once

#include <optional>
#include <string>
#include <vector>

namespace framework::os {

// The value of an environment variable, or nothing when it is not set.
[[nodiscard]] std::optional<std::string> environment_variable(const std::string& name);

// Sets `name` to `value` for this process and the helper processes its
// libraries start, unless the user has set it. Programs started for the user
// (spawn(), links opened in other applications) do not inherit it. Call it at
// start-up, before other threads start; builds with assertions check that.
void set_own_default(const std::string& name, const std::string& value);

// The names set_own_default() set.
[[nodiscard]] std::vector<std::string> own_defaults();

// The environment, as "NAME=value" entries, without the own defaults: what a
// program started for the user inherits.
[[nodiscard]] std::vector<std::string> environment_for_programs();

}  // namespace framework::os

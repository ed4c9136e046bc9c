#pragma once

#include <string>

#include "framework/result.hpp"

namespace framework::os {

// The process's working directory as bytes. Fails with the system error text,
// for example when the folder has been removed.
[[nodiscard]] Result<std::string> working_directory();

}  // namespace framework::os

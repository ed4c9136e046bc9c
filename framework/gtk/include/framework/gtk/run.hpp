#pragma once

#include "framework/app_builder.hpp"
#include "framework/context.hpp"
#include "framework/result.hpp"

namespace framework::gtk {

// Builds the application (runtime, plugins initialised in order) and runs the
// GTK event loop on the calling (main) thread. Returns only when building
// fails, with the error; a window that cannot be created prints
// "Failed to setup app: <text>" and exits 101. When the loop ends, the process
// ends with the loop's exit code (ApplicationHandle::end_process()).
[[nodiscard]] Result<void> run(const AppBuilder& builder, ApplicationContext context);

}  // namespace framework::gtk

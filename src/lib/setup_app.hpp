#pragma once

#include <functional>

#include <framework/application_handle.hpp>
#include <framework/result.hpp>

// The body of the thread that setup_app starts; it owns its handle.
using UpdateThreadBody = std::function<void(framework::ApplicationHandle)>;

// The start-up hook, run once on the UI thread after the window "main" exists:
// titles that window "Pemmel工作台 v" + the package version, switches off the web
// view's own context menu, and starts update_check_thread on a detached thread.
// The first two are skipped when the window is missing and their failures are
// ignored. A thread that cannot be started is fatal: "failed to spawn thread: "
// and the system error text on standard error, exit code 101. Always succeeds.
[[nodiscard]] framework::Result<void> setup_app(const framework::ApplicationHandle& app);

// setup_app with another body for the update thread.
[[nodiscard]] framework::Result<void> setup_app_with_update_thread(const framework::ApplicationHandle& app,
                                                                   UpdateThreadBody update_thread_body);

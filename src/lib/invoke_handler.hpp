#pragma once

#include <functional>
#include <string>

#include <framework/command.hpp>
#include <framework/result.hpp>

// Has the text opened by the system's default handler; fails with the system's
// error text.
using UrlOpener = std::function<framework::Result<void>(const std::string& url)>;

// The program's six page commands. For the six names exit_app, open_url,
// engine_path, get_token, spawn_engine and confirm_update (compared exactly) it
// runs the command and gives true, also when the command fails: the failure
// travels in the reply. For any other name it gives false and answers nothing.
// open_url hands the URLs it accepts to `open_external`. Runs on the UI thread;
// confirm_update answers later from a task on AppRuntime.
[[nodiscard]] bool run_page_command(framework::InvokeRequest& request, const UrlOpener& open_external);

// The command handler that run() installs: run_page_command with the URL opener
// plugin's open_external.
[[nodiscard]] bool invoke_handler(framework::InvokeRequest& request);

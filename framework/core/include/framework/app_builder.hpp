#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "framework/application_handle.hpp"
#include "framework/command.hpp"
#include "framework/context.hpp"
#include "framework/plugin.hpp"
#include "framework/result.hpp"

namespace framework {

// Handles a page call whose name does not begin with "plugin:". Returns false,
// without answering, for a name it does not know; the framework then answers
// "Command <name> not found".
using InvokeHandler = std::function<bool(InvokeRequest&)>;

// Runs once on the UI thread right after the configured windows exist.
// An error ends the program fatally ("Failed to setup app: <text>", exit 101).
using SetupHook = std::function<Result<void>(const ApplicationHandle&)>;

// Assembles the application: plugins in registration order, the command
// handler and the start-up hook. A backend's entry point runs it
// (framework::gtk::run).
class AppBuilder {
public:
    AppBuilder& plugin(std::shared_ptr<Plugin> plugin);
    AppBuilder& invoke_handler(InvokeHandler handler);
    AppBuilder& setup(SetupHook hook);

    [[nodiscard]] const std::vector<std::shared_ptr<Plugin>>& plugins() const { return m_plugins; }
    [[nodiscard]] const InvokeHandler& invoke_handler() const { return m_invoke_handler; }
    [[nodiscard]] const SetupHook& setup_hook() const { return m_setup_hook; }

private:
    std::vector<std::shared_ptr<Plugin>> m_plugins;
    InvokeHandler m_invoke_handler;
    SetupHook m_setup_hook;
};

}  // namespace framework

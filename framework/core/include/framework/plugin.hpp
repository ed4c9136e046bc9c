#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/result.hpp"

namespace framework {

class ApplicationHandle;
class InvokeRequest;

// A plugin of the framework. The application keeps plugins in registration
// order and initialises them in that order before any window exists.
class Plugin {
public:
    virtual ~Plugin() = default;

    // The plugin's name: its settings key and the <name> of "plugin:<name>|<command>".
    [[nodiscard]] virtual std::string_view name() const = 0;

    // Called once on the main thread with the plugin's settings from the context
    // (null when the context has none). An error ends start-up fatally.
    [[nodiscard]] virtual Result<void> initialise(const ApplicationHandle& /*app*/, const nlohmann::json& /*settings*/)
    {
        return {};
    }

    // Handles "plugin:<name>|<command>" on the UI thread, after the access check.
    // Returns false, without answering, when the plugin has no such command; the
    // framework then answers "Command <command> not found". Returning true means
    // the request was answered or moved into a task that will answer it.
    [[nodiscard]] virtual bool handle_command(std::string_view /*command*/, InvokeRequest& /*request*/)
    {
        return false;
    }

    // Script injected into the top frame of every local page, after the bridge
    // and before the page's own scripts. Empty for none.
    [[nodiscard]] virtual std::string page_script() const { return {}; }

    // Runs at the framework's exit event (loop ended, or on_before_exit()),
    // once unless on_exit_abandoned() follows.
    virtual void on_exit(const ApplicationHandle& /*app*/) { }

    // Runs when the process goes on after on_exit() (an installer that did not
    // start): takes back what on_exit() released, so the plugin works as before.
    virtual void on_exit_abandoned(const ApplicationHandle& /*app*/) { }
};

}  // namespace framework

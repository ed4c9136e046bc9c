#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/app_builder.hpp"
#include "framework/context.hpp"
#include "framework/window_backend.hpp"

namespace framework {

// The running application behind every ApplicationHandle: context, plugins,
// handlers, event listeners and the engine backend. Framework-internal; features
// use ApplicationHandle.
class ApplicationCore : public std::enable_shared_from_this<ApplicationCore> {
public:
    ApplicationCore(ApplicationContext context, std::vector<std::shared_ptr<Plugin>> plugins,
                    InvokeHandler invoke_handler, SetupHook setup_hook);

    [[nodiscard]] const ApplicationContext& context() const { return m_context; }
    [[nodiscard]] ApplicationHandle handle() { return ApplicationHandle(shared_from_this()); }
    [[nodiscard]] const std::vector<std::shared_ptr<Plugin>>& plugins() const { return m_plugins; }
    [[nodiscard]] std::shared_ptr<Plugin> find_plugin(std::string_view name) const;
    [[nodiscard]] const InvokeHandler& invoke_handler() const { return m_invoke_handler; }
    // The per-run random key that the bridge script carries (64 hex digits).
    // Its failure to be made fails initialise_plugins(), so no page ever sees an empty one.
    [[nodiscard]] const std::string& invoke_key() const { return m_invoke_key.value(); }

    // The backend is attached once, before the plugins are initialised.
    void attach_backend(std::shared_ptr<WindowBackend> backend);
    [[nodiscard]] WindowBackend* backend() const { return m_backend.get(); }
    void post_to_ui(std::function<void()> task);

    // Initialises every plugin in registration order; stops at the first failure.
    [[nodiscard]] Result<void> initialise_plugins();
    // Runs the start-up hook (once); its error is the hook's.
    [[nodiscard]] Result<void> run_setup_hook();

    // Event listeners registered by pages ("plugin:event|listen").
    [[nodiscard]] std::uint32_t add_listener(std::string event, std::string window_label, std::uint32_t handler_id);
    void remove_listener(std::string_view event, std::uint32_t listener_id);
    void emit(std::string_view event, const nlohmann::json& payload);

    void request_exit(int exit_code);
    // Runs every plugin's exit hook, in registration order, unless they have
    // run and not been taken back since.
    void run_exit_hooks();
    // After exit hooks that ran while the process goes on: every plugin's
    // on_exit_abandoned(), in reverse order, so the next exit runs the hooks again.
    void take_back_exit_hooks();
    // See ApplicationHandle::end_process().
    [[noreturn]] void end_process(int exit_code);

private:
    struct Listener {
        std::uint32_t id;
        std::string event;
        std::string window_label;
        std::uint32_t handler_id;
    };

    ApplicationContext m_context;
    std::vector<std::shared_ptr<Plugin>> m_plugins;
    InvokeHandler m_invoke_handler;
    SetupHook m_setup_hook;
    Result<std::string> m_invoke_key;
    std::shared_ptr<WindowBackend> m_backend;
    std::mutex m_listeners_mutex;
    std::vector<Listener> m_listeners;
    std::uint32_t m_next_listener_id = 1;
    std::mutex m_exit_hooks_mutex;  // held while the hooks or their taking back run
    bool m_have_exit_hooks_run = false;  // under m_exit_hooks_mutex
    std::once_flag m_setup_once;
};

}  // namespace framework

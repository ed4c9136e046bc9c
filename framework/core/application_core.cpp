#include "framework/application_core.hpp"

#include <cassert>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "builtin_plugins.hpp"
#include "framework/app_runtime.hpp"
#include "framework/bridge.hpp"
#include "framework/os/process.hpp"
#include "framework/os/random.hpp"
#include "framework/plugin.hpp"

namespace framework {
namespace {

// `location` cannot be redefined by a page, so this tells the local page apart.
std::string local_page_test()
{
    return "location.protocol==='" + std::string(local_scheme) + ":'&&location.host==='localhost'";
}

// The process ends under the calling thread: another ends it.
[[noreturn]] void wait_for_the_end()
{
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock lock(mutex);
    for (;;)
        never.wait(lock);
}

}  // namespace

ApplicationCore::ApplicationCore(ApplicationContext context, std::vector<std::shared_ptr<Plugin>> plugins,
                                 InvokeHandler invoke_handler, SetupHook setup_hook)
    : m_context(std::move(context))
    , m_plugins(std::move(plugins))
    , m_invoke_handler(std::move(invoke_handler))
    , m_setup_hook(std::move(setup_hook))
    , m_invoke_key(os::random_hex(32))
{
    // The framework's own plugins come after the application's.
    for (auto& plugin : make_builtin_plugins())
        m_plugins.push_back(std::move(plugin));
}

std::shared_ptr<Plugin> ApplicationCore::find_plugin(std::string_view name) const
{
    for (const auto& plugin : m_plugins) {
        if (plugin->name() == name)
            return plugin;
    }
    return nullptr;
}

void ApplicationCore::attach_backend(std::shared_ptr<WindowBackend> backend)
{
    m_backend = std::move(backend);
}

void ApplicationCore::post_to_ui(std::function<void()> task)
{
    assert(m_backend && "post_to_ui needs the backend");
    m_backend->post_to_ui(std::move(task));
}

Result<void> ApplicationCore::initialise_plugins()
{
    // Without its key the bridge could tell no call apart, so nothing may run.
    if (!m_invoke_key)
        return make_error("no invoke key for the bridge: " + m_invoke_key.error().text);
    ApplicationHandle app = handle();
    for (const auto& plugin : m_plugins) {
        auto settings = m_context.config.plugins.find(std::string(plugin->name()));
        nlohmann::json plugin_settings =
            settings == m_context.config.plugins.end() ? nlohmann::json() : nlohmann::json(settings->second);
        auto initialised = plugin->initialise(app, plugin_settings);
        if (!initialised)
            return initialised;
    }
    return {};
}

Result<void> ApplicationCore::run_setup_hook()
{
    Result<void> outcome;
    std::call_once(m_setup_once, [&] {
        if (m_setup_hook)
            outcome = m_setup_hook(handle());
    });
    return outcome;
}

std::uint32_t ApplicationCore::add_listener(std::string event, std::string window_label, std::uint32_t handler_id)
{
    std::lock_guard lock(m_listeners_mutex);
    std::uint32_t id = m_next_listener_id++;
    m_listeners.push_back({id, std::move(event), std::move(window_label), handler_id});
    return id;
}

void ApplicationCore::remove_listener(std::string_view event, std::uint32_t listener_id)
{
    std::lock_guard lock(m_listeners_mutex);
    std::erase_if(m_listeners, [&](const Listener& listener) {
        return listener.id == listener_id && listener.event == event;
    });
}

void ApplicationCore::emit(std::string_view event, const nlohmann::json& payload)
{
    std::vector<std::pair<std::string, std::string>> scripts;  // window label, script
    {
        std::lock_guard lock(m_listeners_mutex);
        for (const Listener& listener : m_listeners) {
            if (listener.event != event)
                continue;
            nlohmann::json record = {{"event", listener.event}, {"id", listener.id}, {"payload", payload}};
            // Serialised JSON is a valid script literal; ASCII-only output keeps
            // U+2028/U+2029 and invalid UTF-8 from reaching the script parser.
            std::string literal = record.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
            // Only the local page gets events: a remote page now in the main
            // frame might have defined a look-alike bridge object to catch them.
            scripts.emplace_back(listener.window_label, local_page_test() +
                                                            "&&window.__TT_BRIDGE__&&window.__TT_BRIDGE__.__dispatch(" +
                                                            std::to_string(listener.handler_id) + "," + literal + ")");
        }
    }
    if (scripts.empty() || !m_backend)
        return;
    auto self = shared_from_this();
    post_to_ui([self, scripts = std::move(scripts)] {
        // A listener whose window has closed since has nobody left to tell.
        for (const auto& [label, script] : scripts)
            (void)self->m_backend->run_script(label, script);
    });
}

void ApplicationCore::request_exit(int exit_code)
{
    if (!m_backend)
        end_process(exit_code);
    auto self = shared_from_this();
    post_to_ui([self, exit_code] {
        if (!self->m_backend->quit(exit_code))
            self->end_process(exit_code);
    });
}

void ApplicationCore::end_process(int exit_code)
{
    // The order matters: no task may still run while the exit hooks take the
    // plugins down, and nothing static is destroyed while threads we did not
    // join (the update thread, say) may still touch it. One exit at a time:
    // the caller that began the runtime's stop ends the process with its code,
    // and every later one waits for that, whatever thread it is on. A later
    // caller on a worker joins the stop too, or the first would wait for its task.
    if (!AppRuntime::get().stop_and_join())
        wait_for_the_end();
    run_exit_hooks();
    std::fflush(nullptr);
    os::exit_now(exit_code);
}

void ApplicationCore::run_exit_hooks()
{
    std::lock_guard lock(m_exit_hooks_mutex);
    if (m_have_exit_hooks_run)
        return;
    m_have_exit_hooks_run = true;
    const ApplicationHandle app = handle();
    for (const auto& plugin : m_plugins)
        plugin->on_exit(app);
}

void ApplicationCore::take_back_exit_hooks()
{
    std::lock_guard lock(m_exit_hooks_mutex);
    if (!m_have_exit_hooks_run)
        return;
    const ApplicationHandle app = handle();
    for (auto plugin = m_plugins.rbegin(); plugin != m_plugins.rend(); ++plugin)
        (*plugin)->on_exit_abandoned(app);
    m_have_exit_hooks_run = false;
}

}  // namespace framework

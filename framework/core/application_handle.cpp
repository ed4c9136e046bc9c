#include "framework/application_handle.hpp"

#include "framework/application_core.hpp"

namespace framework {

std::string ApplicationHandle::package_version() const
{
    return m_core->context().package.version.to_string();
}

const ApplicationContext& ApplicationHandle::context() const
{
    return m_core->context();
}

const ApplicationConfig& ApplicationHandle::config() const
{
    return m_core->context().config;
}

std::optional<WindowRef> ApplicationHandle::find_webview_window(std::string_view label) const
{
    WindowBackend* backend = m_core->backend();
    if (!backend || !backend->has_window(label))
        return std::nullopt;
    return WindowRef{std::string(label)};
}

Result<void> ApplicationHandle::set_window_title(const WindowRef& window, std::string title) const
{
    if (!m_core->backend())
        return make_error("window not found");
    auto core = m_core;
    m_core->post_to_ui([core, label = window.label, title = std::move(title)] {
        (void)core->backend()->set_title(label, title);
    });
    return {};
}

Result<void> ApplicationHandle::with_native_webview(const WindowRef& window,
                                                    std::function<void(NativeWebView&)> closure) const
{
    if (!m_core->backend())
        return make_error("window not found");
    auto core = m_core;
    m_core->post_to_ui([core, label = window.label, closure = std::move(closure)] {
        (void)core->backend()->with_native_webview(label, closure);
    });
    return {};
}

void ApplicationHandle::emit_to_ui(std::string_view event, const nlohmann::json& payload) const
{
    m_core->emit(event, payload);
}

void ApplicationHandle::request_app_exit(int exit_code) const
{
    m_core->request_exit(exit_code);
}

void ApplicationHandle::post_to_ui(std::function<void()> task) const
{
    m_core->post_to_ui(std::move(task));
}

void ApplicationHandle::on_before_exit() const
{
    m_core->run_exit_hooks_once();
}

std::shared_ptr<Plugin> ApplicationHandle::find_plugin(std::string_view name) const
{
    return m_core->find_plugin(name);
}

}  // namespace framework

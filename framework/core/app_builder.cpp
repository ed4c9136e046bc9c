/*
 * Collects the application's configuration for later running. Plugins accumulate in the order
 * added, while the invoke handler and setup hook replace any earlier ones. Each setter returns the
 * builder, so calls can be chained.
 */
#include "framework/app_builder.hpp"

namespace framework {

AppBuilder& AppBuilder::plugin(std::shared_ptr<Plugin> plugin)
{
    m_plugins.push_back(std::move(plugin));
    return *this;
}

AppBuilder& AppBuilder::invoke_handler(InvokeHandler handler)
{
    m_invoke_handler = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook)
{
    m_setup_hook = std::move(hook);
    return *this;
}

}  // namespace framework

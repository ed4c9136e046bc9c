/*
 * Defines two plugin classes, each built by its own make_ function. Each reports a fixed name to
 * the framework, and UpdaterPlaceholder also checks its settings.
 */
#include "lib/placeholder_plugins.hpp"

#include <string>

namespace {

class UpdaterPlaceholder final : public framework::Plugin {
public:
    std::string_view name() const override { return "updater"; }

    // Settings that are not an object, or have no "endpoints" array, pass unchecked.
    framework::Result<void> initialise(const framework::ApplicationHandle&, const nlohmann::json& settings) override
    {
        // Endpoints must be https, checked before anything starts.
        const nlohmann::json* endpoints = settings.is_object() && settings.contains("endpoints")
                                              ? &settings["endpoints"]
                                              : nullptr;
        if (!endpoints || !endpoints->is_array())
            return {};
        for (const nlohmann::json& endpoint : *endpoints) {
            if (!endpoint.is_string() || !endpoint.get<std::string>().starts_with("https://"))
                return framework::make_error("The configured updater endpoint must use a secure protocol like `https`.");
        }
        return {};
    }
};

// Only name() is overridden, so every other hook keeps framework::Plugin's behaviour.
class SingleInstancePlaceholder final : public framework::Plugin {
public:
    std::string_view name() const override { return "single-instance"; }
};

}  // namespace

// Each call creates a new instance under shared ownership.
std::shared_ptr<framework::Plugin> make_updater_plugin()
{
    return std::make_shared<UpdaterPlaceholder>();
}

std::shared_ptr<framework::Plugin> make_single_instance_plugin()
{
    return std::make_shared<SingleInstancePlaceholder>();
}

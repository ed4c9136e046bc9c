/*
 * Provides the "updater" plugin, which reads its JSON settings once at initialisation and turns
 * them into an updater client on request. get_updater finds the plugin on the application. It
 * joins the plugin's endpoints, public key and install options with the running executable's path,
 * arguments and package version, and hands them to Updater::create. download_and_verify then
 * checks a download against the configured public key.
 */
#include "framework/plugins/updater.hpp"

#include "framework/os/process.hpp"

namespace framework::plugins {
namespace {

Result<std::vector<std::string>> read_string_list(const nlohmann::json& settings, const char* name)
{
    std::vector<std::string> list;
    const auto member = settings.find(name);
    // A missing or null member is an empty list, not an error; any other non-array member, or any
    // non-string item, fails with a message naming the member.
    if (member == settings.end() || member->is_null())
        return list;
    if (!member->is_array())
        return make_error(std::string("invalid type for `") + name + "`, expected a sequence of strings");
    for (const nlohmann::json& item : *member) {
        if (!item.is_string())
            return make_error(std::string("invalid type in `") + name + "`, expected a string");
        list.push_back(item.get<std::string>());
    }
    return list;
}

std::string read_string(const nlohmann::json& settings, const char* name, std::string fallback)
{
    const auto member = settings.find(name);
    // A member of any other type silently gives the fallback.
    return member != settings.end() && member->is_string() ? member->get<std::string>() : fallback;
}

// The plugin's settings from the context, as read once at initialisation.
struct ConfiguredSettings {
    std::vector<std::string> endpoints;
    std::string public_key;
    // Stays "passive" when no windows section sets it.
    std::string install_mode = "passive";
    std::vector<std::string> installer_arguments;
};

// Fails with the reader's text for a member of the wrong type, the refusal of
// an endpoint that is not https, or an unknown install mode. Settings that are
// no object (none given) configure nothing.
Result<ConfiguredSettings> read_settings(const nlohmann::json& settings)
{
    ConfiguredSettings configured;
    if (!settings.is_object())
        return configured;
    // Endpoints are checked for https before anything else is read, so an insecure endpoint fails
    // initialisation; an empty list passes here and is refused later by get_updater.
    auto endpoints = read_string_list(settings, "endpoints");
    if (!endpoints)
        return failure_of(endpoints);
    if (auto secure = updater::check_endpoints_are_secure(*endpoints); !secure)
        return failure_of(secure);
    configured.endpoints = std::move(*endpoints);
    configured.public_key = read_string(settings, "pubkey", "");
    const auto windows = settings.find("windows");
    // Without a windows object, the install mode stays "passive" and the installer arguments stay
    // empty.
    if (windows == settings.end() || !windows->is_object())
        return configured;
    configured.install_mode = read_string(*windows, "installMode", "passive");
    // Case matters: "Quiet" is refused.
    if (configured.install_mode != "passive" && configured.install_mode != "quiet"
        && configured.install_mode != "basicUi")
        return make_error("unknown variant `" + configured.install_mode
                          + "`, expected one of `basicUi`, `quiet`, `passive`");
    auto installer_arguments = read_string_list(*windows, "installerArgs");
    if (!installer_arguments)
        return failure_of(installer_arguments);
    configured.installer_arguments = std::move(*installer_arguments);
    return configured;
}

class UpdaterPlugin final : public Plugin {
public:
    explicit UpdaterPlugin(UpdaterOptions options) : m_options(std::move(options)) {}

    // get_updater finds the plugin by this name.
    std::string_view name() const override { return "updater"; }

    Result<void> initialise(const ApplicationHandle&, const nlohmann::json& settings) override
    {
        auto configured = read_settings(settings);
        if (!configured)
            return failure_of(configured);
        // Settings are replaced only on success, so a failed initialise leaves the earlier
        // settings.
        m_settings = std::move(*configured);
        return {};
    }

    [[nodiscard]] const UpdaterOptions& options() const { return m_options; }
    // Written once at initialisation, before any thread can ask for the update
    // client; read-only afterwards. Empty settings before that.
    [[nodiscard]] const ConfiguredSettings& settings() const { return m_settings; }

private:
    UpdaterOptions m_options;
    ConfiguredSettings m_settings;
};

}  // namespace

std::shared_ptr<Plugin> make_updater(UpdaterOptions options)
{
    return std::make_shared<UpdaterPlugin>(std::move(options));
}

Result<updater::Updater> get_updater(const ApplicationHandle& app)
{
    // A plugin of another type registered under this name counts as absent after the cast.
    const auto plugin = std::dynamic_pointer_cast<UpdaterPlugin>(app.find_plugin("updater"));
    // Without the plugin there are no settings, so no endpoints either.
    if (!plugin || plugin->settings().endpoints.empty())
        return make_error("Updater does not have any endpoints set.");
    const ConfiguredSettings& configured = plugin->settings();

    updater::UpdaterSettings client;
    client.endpoints = configured.endpoints;
    // The executable path, startup arguments and package version may each fail, and each failure
    // is returned as is.
    auto executable = os::current_executable_path();
    if (!executable)
        return failure_of(executable);
    client.executable_path = std::move(*executable);
    auto arguments = os::startup_arguments();
    if (!arguments)
        return failure_of(arguments);
    client.program_arguments = std::move(*arguments);

    auto version = SemanticVersion::parse(app.package_version());
    if (!version)
        return failure_of(version);
    client.current_version = std::move(*version);
    client.application_name = app.context().package.name;
    client.public_key = configured.public_key;
    // The platform and extra CA file come from the options given to make_updater, not from the
    // JSON settings.
    client.platform = plugin->options().platform;
    client.http.extra_ca_file = plugin->options().extra_ca_file;
    client.install_mode = configured.install_mode;
    client.installer_arguments = configured.installer_arguments;
    // create repeats the endpoint check and also needs the executable path to have a parent.
    return updater::Updater::create(std::move(client));
}

Result<updater::PackageBytes> download_and_verify(const updater::Updater& client,
                                                      const updater::AvailableUpdate& update)
{
    // The public key is the configured "pubkey", which is empty when none was set.
    return updater::download_and_verify(update, client.settings().public_key);
}

}  // namespace framework::plugins

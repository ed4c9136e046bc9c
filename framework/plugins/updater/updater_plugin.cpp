#include "framework/plugins/updater.hpp"

#include "framework/os/process.hpp"
#include "framework/updater/installer.hpp"
#include "framework/updater/signature.hpp"

namespace framework::plugins {
namespace {

Result<std::vector<std::string>> read_string_list(const nlohmann::json& settings, const char* name)
{
    std::vector<std::string> list;
    const auto member = settings.find(name);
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
    return member != settings.end() && member->is_string() ? member->get<std::string>() : fallback;
}

class UpdaterPlugin final : public Plugin {
public:
    explicit UpdaterPlugin(UpdaterOptions options) : m_options(std::move(options)) {}

    std::string_view name() const override { return "updater"; }

    Result<void> initialise(const ApplicationHandle& app, const nlohmann::json& settings) override
    {
        (void)app;
        if (!settings.is_object())
            return {};
        auto endpoints = read_string_list(settings, "endpoints");
        if (!endpoints)
            return tl::make_unexpected(endpoints.error());
        if (auto secure = updater::check_endpoints_are_secure(*endpoints); !secure)
            return secure;
        if (const auto windows = settings.find("windows"); windows != settings.end() && windows->is_object()) {
            const std::string mode = read_string(*windows, "installMode", "passive");
            if (mode != "passive" && mode != "quiet" && mode != "basicUi")
                return make_error("unknown variant `" + mode + "`, expected one of `basicUi`, `quiet`, `passive`");
        }
        return {};
    }

    [[nodiscard]] const UpdaterOptions& options() const { return m_options; }

private:
    UpdaterOptions m_options;
};

}  // namespace

std::shared_ptr<Plugin> make_updater(UpdaterOptions options)
{
    return std::make_shared<UpdaterPlugin>(std::move(options));
}

Result<updater::Updater> get_updater(const ApplicationHandle& app)
{
    UpdaterOptions options;
    if (const auto plugin = std::dynamic_pointer_cast<UpdaterPlugin>(app.find_plugin("updater")))
        options = plugin->options();
    const auto& plugins = app.config().plugins;
    const auto found = plugins.find("updater");
    const nlohmann::json settings = found != plugins.end() && found->second.is_object()
                                        ? nlohmann::json(found->second)
                                        : nlohmann::json::object();

    updater::UpdaterSettings client;
    auto endpoints = read_string_list(settings, "endpoints");
    if (!endpoints)
        return tl::make_unexpected(endpoints.error());
    client.endpoints = std::move(*endpoints);
    if (client.endpoints.empty())
        return make_error("Updater does not have any endpoints set.");

    auto executable = os::current_executable_path();
    if (!executable)
        return tl::make_unexpected(executable.error());
    client.executable_path = std::move(*executable);
    auto arguments = os::startup_arguments();
    if (!arguments)
        return tl::make_unexpected(arguments.error());
    client.program_arguments = std::move(*arguments);

    auto version = updater::Version::parse(app.package_version());
    if (!version)
        return tl::make_unexpected(version.error());
    client.current_version = std::move(*version);
    client.application_name = app.context().package.name;
    client.public_key = read_string(settings, "pubkey", "");
    client.platform = options.platform;
    client.http.extra_ca_file = options.extra_ca_file;
    if (const auto windows = settings.find("windows"); windows != settings.end() && windows->is_object()) {
        client.install_mode = read_string(*windows, "installMode", "passive");
        auto installer_arguments = read_string_list(*windows, "installerArgs");
        if (!installer_arguments)
            return tl::make_unexpected(installer_arguments.error());
        client.installer_arguments = std::move(*installer_arguments);
    }
    return updater::Updater::create(std::move(client));
}

Result<updater::CheckOutcome> check_for_update(const updater::Updater& client)
{
    return client.check_for_update();
}

Result<updater::PackageBytes> download_and_verify(const updater::Updater& client,
                                                      const updater::AvailableUpdate& update)
{
    return updater::download_and_verify(update, client.settings().public_key);
}

Result<void> verify_update_signature(std::span<const std::uint8_t> package, std::string_view signature_text,
                                     std::string_view public_key_text)
{
    return updater::verify_update_signature(package, signature_text, public_key_text);
}

Result<void> install_update(const updater::AvailableUpdate& update, std::span<const std::uint8_t> package,
                            const std::function<void()>& on_before_exit)
{
    return updater::install_update(update, package, on_before_exit);
}

}  // namespace framework::plugins

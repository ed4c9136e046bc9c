/*
 * Builds this application's context from compiled-in constants and the embedded asset table. It
 * fills the configuration, one main window, updater settings and package data, then attaches the
 * access authority, icon and assets. Only two steps can fail: parsing the development address and
 * parsing the package version. Either failure is returned unchanged.
 */
#include "lib/application_context.hpp"

#include <memory>

#include <build_settings.hpp>
#include <main_window_access.hpp>

#include <framework/updater/address.hpp>

#include "lib/embedded_assets.hpp"

namespace {

constexpr const char* product_name = "Pemmel画书";
constexpr const char* identifier = "com.tarno.tarnotools";
constexpr const char* development_url = "http://localhost:1420/";
constexpr const char* frontend_folder = "../dist";
constexpr std::string_view authors = "olvane";
constexpr std::string_view description = "Jiv-Tools 壳";
constexpr std::string_view package_name = TT_PACKAGE_NAME;
// The same macro text serves as the configuration's version string and, parsed, as the package
// version.
constexpr const char* package_version = TT_PACKAGE_VERSION;

framework::WindowSettings main_window_settings()
{
    framework::WindowSettings window;
    window.label = "main";
    window.url = "index.html";
    window.width = 1280;
    window.height = 800;
    window.min_width = 960;
    window.min_height = 600;
    window.title = product_name;
    return window;
}

nlohmann::ordered_json updater_settings()
{
    nlohmann::ordered_json settings = nlohmann::ordered_json::object();
    // A single update endpoint, held in an array, with the public key beside it under "pubkey".
    settings["endpoints"] = nlohmann::ordered_json::array({build_settings::update_endpoint});
    settings["pubkey"] = build_settings::update_pubkey;
    return settings;
}

}  // namespace

framework::Result<framework::ApplicationContext> build_generated_context(framework::EmbeddedAssetTable assets)
{
    framework::ApplicationContext context;
    framework::ApplicationConfig& config = context.config;
    config.product_name = product_name;
    config.version = package_version;
    config.identifier = identifier;
    config.windows.push_back(main_window_settings());
    auto url = framework::updater::parse_address(development_url);
    // A development address that does not parse ends the build before any later field is set.
    if (!url)
        return failure_of(url);
    config.development_url = *url;
    config.frontend_folder = frontend_folder;
    config.bundle.icons = {"icons/icon.ico"};
    config.plugins["updater"] = updater_settings();

    // The version text is parsed here, after the configuration is filled; a parse failure discards
    // the partly built context.
    auto version = framework::SemanticVersion::parse(package_version);
    if (!version)
        return failure_of(version);
    context.package = {product_name, *version, authors, description, package_name};

    // The icon is given as RGBA pixels of size 16 by 16.
    context.default_window_icon = {default_window_icon_rgba(), 16, 16};
    context.access_authority = permissions::make_access_authority();
    // The table is moved into shared, const ownership, so the caller's copy is consumed.
    context.assets = std::make_shared<const framework::EmbeddedAssetTable>(std::move(assets));
    context.page_pattern = framework::PagePattern::plain;
    return context;
}

framework::Result<framework::ApplicationContext> context_thread_body(framework::EmbeddedAssetTable assets)
{
    return build_generated_context(std::move(assets));
}

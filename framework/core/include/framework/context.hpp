#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/semantic_version.hpp"

namespace framework {

class AccessAuthority;
class EmbeddedAssetTable;

// Settings of one window, created by the framework at start-up. Members that
// are std::optional and unset mean "the framework's default".
struct WindowSettings {
    std::string label = "main";
    bool create = true;
    std::string url = "index.html";  // relative to the local page origin
    std::optional<std::string> user_agent;
    bool drag_drop_enabled = true;
    bool center = false;
    std::optional<double> x;
    std::optional<double> y;
    double width = 800;
    double height = 600;
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    std::optional<bool> prevent_overflow;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    std::string title;
    bool fullscreen = false;
    bool focus = true;
    bool focusable = true;
    bool transparent = false;
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool always_on_bottom = false;
    bool always_on_top = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    std::optional<std::string> window_classname;
    std::optional<std::string> theme;
    std::string title_bar_style = "visible";
    std::optional<std::string> tabbing_identifier;
    std::optional<std::string> additional_browser_args;
    bool shadow = true;
    bool incognito = false;
    std::optional<std::string> parent;
    std::optional<std::string> proxy_url;
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;
    bool use_https_scheme = false;
    std::optional<bool> devtools;
    std::optional<std::string> background_color;
    std::optional<std::string> background_throttling;
    bool javascript_disabled = false;
    bool allow_link_preview = true;
    bool disable_input_accessory_view = false;
    std::optional<std::filesystem::path> data_directory;
    std::optional<std::string> data_store_identifier;
    std::string scroll_bar_style = "default";
    bool general_autofill_enabled = true;
};

// Security settings; every member unset means no content security policy is
// added to any served page.
struct SecuritySettings {
    std::optional<std::string> content_security_policy;
    std::optional<std::string> development_content_security_policy;
    bool freeze_prototype = false;
    bool dangerous_disable_asset_csp_modification = false;
    bool asset_protocol_enabled = false;
    std::vector<std::string> asset_protocol_scope;
};

struct BundleSettings {
    std::vector<std::string> icons;
};

struct ApplicationConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::optional<std::string> main_binary_name;
    // Parsed as an absolute URL when the context is built, kept in its
    // normalised text; only development builds would load it.
    std::optional<std::string> development_url;
    std::filesystem::path frontend_folder;
    std::vector<WindowSettings> windows;
    SecuritySettings security;
    bool with_global_script = false;
    bool macos_private_api = false;
    bool enable_gtk_app_id = false;
    BundleSettings bundle;
    // Plugin name -> that plugin's settings, handed to Plugin::initialise().
    std::map<std::string, nlohmann::ordered_json> plugins;
};

struct PackageIdentity {
    std::string name;
    SemanticVersion version;
    std::string_view authors;
    std::string_view description;
    std::string_view package_name;  // the name of the package and of the executable
};

// Pixels of an image referenced in constant data: 8-bit RGBA rows, top first.
struct RgbaImage {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

enum class PagePattern { plain };

// The compiled-in description of the application, built once before the
// application runs and read-only afterwards.
struct ApplicationContext {
    ApplicationConfig config;
    PackageIdentity package;
    std::optional<RgbaImage> application_icon;
    RgbaImage default_window_icon;
    std::shared_ptr<AccessAuthority> access_authority;
    std::shared_ptr<const EmbeddedAssetTable> assets;
    PagePattern page_pattern = PagePattern::plain;
};

}  // namespace framework

/*
 * Turns the generated constant rows into the framework's access data. Manifests are made first,
 * some with an empty default set, and then get their default-set references and one-command
 * permissions. The grant maps each command key to entries that carry the label patterns of its
 * capability. make_access_authority joins both and declares no application manifest.
 */
#include "main_window_access.hpp"

#include <string>
#include <utility>

#include "permission_rows.hpp"

namespace permissions {

framework::PermissionCatalogue make_permission_catalogue()
{
    framework::PermissionCatalogue::Manifests manifests;
    for (const rows::ManifestRow& row : rows::manifest_rows()) {
        framework::PermissionManifest& manifest = manifests[std::string(row.key)];
        if (row.has_default_set)
            manifest.default_set = framework::PermissionSet{"default", "", {}};
    }
    for (const rows::DefaultSetRow& row : rows::default_set_rows())
        manifests.find(row.manifest)->second.default_set->permissions.emplace_back(row.reference);
    for (const rows::PermissionRow& row : rows::permission_rows()) {
        framework::Permission permission{std::string(row.identifier), {}, {}};
        auto& commands =
            row.effect == rows::PermissionEffect::allow ? permission.allowed_commands : permission.denied_commands;
        commands.emplace_back(row.command);
        // emplace keeps the first permission with a given identifier, and a later row with the
        // same identifier is dropped.
        manifests.find(row.manifest)->second.permissions.emplace(permission.identifier, std::move(permission));
    }
    return framework::PermissionCatalogue(std::move(manifests));
}

MainWindowGrant make_main_window_grant()
{
    MainWindowGrant grant;
    for (const rows::GrantRow& row : rows::grant_rows()) {
        framework::GrantEntry entry;
        // Scans every pattern row for each grant row, so all entries of one capability get the
        // same window and webview patterns.
        for (const rows::CapabilityPatternRow& pattern : rows::capability_pattern_rows()) {
            if (pattern.capability != row.capability)
                continue;
            auto& patterns = pattern.target == rows::PatternTarget::window ? entry.window_patterns
                                                                            : entry.webview_patterns;
            patterns.emplace_back(std::string(pattern.pattern));
        }
        grant[std::string(row.command_key)].push_back(std::move(entry));
    }
    return grant;
}

std::shared_ptr<framework::AccessAuthority> make_access_authority()
{
    return std::make_shared<framework::AccessAuthority>(make_permission_catalogue(), make_main_window_grant(),
                                                        framework::ApplicationManifest::absent);
}

}  // namespace permissions

/*
 * Decides whether a page may call a command. The grant maps exact command names to entries of
 * label patterns. A caller is granted only when it is a local page and one of an entry's webview
 * or window patterns matches its label. admit_page_call demands such a grant for plugin commands,
 * for remote pages and when the application has a manifest, and otherwise admits the command
 * without one. m_mutex is held whenever the grant or the manifest flag is read.
 */
#include "framework/access_authority.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace framework {

namespace {

[[nodiscard]] bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view label)
{
    return std::any_of(patterns.begin(), patterns.end(),
                       [label](const GlobPattern& pattern) { return pattern.matches(label); });
}

[[nodiscard]] Error not_allowed_by_acl(std::string_view command)
{
    return Error{"Command " + std::string(command) + " not allowed by ACL"};
}

}  // namespace

AccessAuthority::AccessAuthority(PermissionCatalogue catalogue, CommandGrant grant,
                                 ApplicationManifest application_manifest)
    : m_catalogue(std::move(catalogue)), m_grant(std::move(grant)), m_application_manifest(application_manifest)
{
}

template <class Visitor>
void AccessAuthority::for_each_matching_entry(std::string_view command, std::string_view window_label,
                                              std::string_view webview_label, CallerOrigin origin,
                                              Visitor&& visit) const
{
    // Every entry is for local pages: a remote page is granted nothing.
    if (origin != CallerOrigin::local_page)
        return;
    const auto found = m_grant.find(command);
    if (found == m_grant.end())
        return;
    for (const GrantEntry& entry : found->second) {
        // Webview patterns are tried first, and a match on either side is enough. Each entry is
        // visited at most once.
        if (any_matches(entry.webview_patterns, webview_label) || any_matches(entry.window_patterns, window_label))
            visit(entry);
    }
}

std::vector<GrantEntry> AccessAuthority::resolve_command_access(std::string_view command,
                                                                std::string_view window_label,
                                                                std::string_view webview_label,
                                                                CallerOrigin origin) const
{
    std::vector<GrantEntry> matching;
    // Copies the matching entries while holding the lock, so the result holds no reference into
    // m_grant.
    const std::lock_guard lock(m_mutex);
    for_each_matching_entry(command, window_label, webview_label, origin,
                            [&matching](const GrantEntry& entry) { matching.push_back(entry); });
    return matching;
}

Result<CallRoute> AccessAuthority::admit_page_call(std::string_view command, std::string_view window_label,
                                                   CallerOrigin origin) const
{
    bool is_granted = false;
    bool has_application_manifest = false;
    {
        const std::lock_guard lock(m_mutex);
        // The framework has one web view per window, labelled like the window.
        for_each_matching_entry(command, window_label, window_label, origin,
                                [&is_granted](const GrantEntry&) { is_granted = true; });
        has_application_manifest = m_application_manifest == ApplicationManifest::present;
    }
    // Runs after the lock is released, because it reads only the command string.
    const std::optional<PluginCommand> plugin_command = split_plugin_command(command);
    // For example, a local page's call to a command without the plugin prefix is admitted
    // ungranted when there is no application manifest. A plugin command always needs a matching
    // entry.
    const bool must_be_granted =
        plugin_command.has_value() || origin == CallerOrigin::remote_page || has_application_manifest;
    if (must_be_granted && !is_granted)
        return tl::make_unexpected(not_allowed_by_acl(command));
    // The route carries the split plugin name, and no plugin command for application commands.
    return CallRoute{plugin_command};
}

// Splits what follows the prefix at the first '|': with prefix P, "Pprocess|exit" gives "process"
// and "exit". Without a bar the second part is empty. The views point into full_name, so it must
// outlive the result.
std::optional<PluginCommand> split_plugin_command(std::string_view full_name)
{
    if (!full_name.starts_with(plugin_command_prefix))
        return std::nullopt;
    const std::string_view rest = full_name.substr(plugin_command_prefix.size());
    const std::size_t bar = rest.find('|');
    if (bar == std::string_view::npos)
        return PluginCommand{rest, {}};
    return PluginCommand{rest.substr(0, bar), rest.substr(bar + 1)};
}

Error command_not_found(std::string_view name)
{
    return Error{"Command " + std::string(name) + " not found"};
}

}  // namespace framework

#pragma once

// Decides which page may call which command. Made once from the permission
// catalogue and the grant when the application context is built; read-only
// afterwards and shared by every call.

#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "framework/permission_catalogue.hpp"
#include "framework/result.hpp"

namespace framework {

// Where a call comes from, as the engine reports the calling frame: the
// application's own page on the local origin, or any other page.
enum class CallerOrigin { local_page, remote_page };

// Whether the application's own (non-plugin) commands need grant entries.
// Without a manifest of its own they have no permissions, so local pages may
// call them unchecked.
enum class ApplicationManifest { absent, present };

// The "plugin:<plugin>|<command>" parts of a command name; views into it.
struct PluginCommand {
    std::string_view plugin;
    std::string_view command;  // empty when the name has no "|"
};

// Where an admitted call goes. For a plugin call `plugin_command` is set; for
// any other name it is empty and the call goes to the application's handler.
struct CallRoute {
    std::optional<PluginCommand> plugin_command;
};

class AccessAuthority {
public:
    AccessAuthority(PermissionCatalogue catalogue, CommandGrant grant, ApplicationManifest application_manifest);

    // The grant entries of `command` that match the call: local entries only
    // match a local call, and an entry matches when one of its window patterns
    // matches `window_label` or one of its web view patterns `webview_label`.
    // Empty when none matches.
    [[nodiscard]] std::vector<GrantEntry> resolve_command_access(std::string_view command,
                                                                 std::string_view window_label,
                                                                 std::string_view webview_label,
                                                                 CallerOrigin origin) const;

    // The access check of one page call (after the bridge has checked the
    // invoke key and classified the origin). `command` is the full name as the
    // page sent it; the calling web view is the window's own, so its label is
    // `window_label`. Refuses with "Command <full name> not allowed by ACL" when
    //   - the name begins with "plugin:" and no grant entry matches (this covers
    //     commands outside the grant, "plugin:<plugin>" without "|", and every
    //     window other than the granted ones), or
    //   - the call comes from a remote page, whatever the name, or
    //   - the application has a manifest of its own and no entry matches.
    // Otherwise gives the route. Admission says nothing about whether the
    // command exists: the dispatcher answers command_not_found() for that.
    [[nodiscard]] Result<CallRoute> admit_page_call(std::string_view command, std::string_view window_label,
                                                    CallerOrigin origin) const;

    [[nodiscard]] const PermissionCatalogue& catalogue() const { return m_catalogue; }
    [[nodiscard]] const CommandGrant& grant() const { return m_grant; }

private:
    // Calls `visit` with each matching entry; the caller holds m_mutex.
    template <class Visitor>
    void for_each_matching_entry(std::string_view command, std::string_view window_label,
                                 std::string_view webview_label, CallerOrigin origin, Visitor&& visit) const;

    PermissionCatalogue m_catalogue;
    CommandGrant m_grant;
    ApplicationManifest m_application_manifest;
    // Calls come from the UI thread and from tasks; each holds it for one lookup.
    mutable std::mutex m_mutex;
};

inline constexpr std::string_view plugin_command_prefix = "plugin:";

// Splits "plugin:<plugin>|<command>" at the first "|"; nothing when the name
// does not begin with "plugin:" (case-sensitive).
[[nodiscard]] std::optional<PluginCommand> split_plugin_command(std::string_view full_name);

// The dispatcher's refusal of an admitted call nobody handles: "Command <name> not found".
// For a plugin call `name` is the command part (no plugin handles it); for any
// other call it is the full name (the application's handler does not know it).
[[nodiscard]] Error command_not_found(std::string_view name);

}  // namespace framework

#pragma once

// The data an access authority is made of: the permission manifests of the
// framework's plugins and the grant of plugin commands to windows. Both are
// built once from constant tables and never change afterwards.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace framework {

// A named, ordered list of permission references. A reference without a colon
// names a permission of the same manifest; "<manifest key>:<set identifier>"
// names a set of another manifest (as "core:app:default").
struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;
};

// One permission: "allow-<command>" allows its one command, "deny-<command>"
// denies it ("_" in the command name written as "-").
struct Permission {
    std::string identifier;
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
};

struct PermissionManifest {
    std::optional<PermissionSet> default_set;
    std::map<std::string, Permission> permissions;            // by identifier
    std::map<std::string, PermissionSet> permission_sets;     // named sets besides the default
};

// Manifests by key ("core", "core:app", "shell", ...). std::string compares
// like memcmp, so the map is ordered by the keys' bytes.
class PermissionCatalogue {
public:
    using Manifests = std::map<std::string, PermissionManifest, std::less<>>;

    PermissionCatalogue() = default;
    explicit PermissionCatalogue(Manifests manifests) : m_manifests(std::move(manifests)) { }

    [[nodiscard]] const Manifests& manifests() const { return m_manifests; }
    // nullptr when there is no manifest of that key.
    [[nodiscard]] const PermissionManifest* find(std::string_view key) const;

    [[nodiscard]] std::size_t permission_count() const;
    // Distinct commands named by any permission, counted per manifest.
    [[nodiscard]] std::size_t command_count() const;

private:
    Manifests m_manifests;
};

// A glob over window or web view labels: "*" matches any run of characters,
// "?" any one character, everything else itself (case-sensitive).
class GlobPattern {
public:
    explicit GlobPattern(std::string pattern) : m_pattern(std::move(pattern)) { }

    [[nodiscard]] bool matches(std::string_view label) const;
    [[nodiscard]] const std::string& text() const { return m_pattern; }

private:
    std::string m_pattern;
};

// One grant of a command to local pages: it applies when a window pattern
// matches the calling window's label or a web view pattern matches the calling
// web view's label. Grants to remote pages do not exist in this framework:
// a remote page is granted nothing.
struct GrantEntry {
    std::vector<GlobPattern> window_patterns;
    std::vector<GlobPattern> webview_patterns;
};

// Command key ("plugin:<plugin>|<command>") to its grant entries, ordered by bytes.
using CommandGrant = std::map<std::string, std::vector<GrantEntry>, std::less<>>;

}  // namespace framework

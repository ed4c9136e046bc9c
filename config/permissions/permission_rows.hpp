#pragma once

// The permission tables as flat constant rows, written by the permission table
// generator (tools/permissions) from catalogue.json and the capability files.

#include <cstddef>
#include <span>
#include <string_view>

namespace permissions::rows {

struct ManifestRow {
    std::string_view key;
    bool has_default_set;
};

enum class PermissionEffect { allow, deny };

// One permission and the one command it allows or denies.
struct PermissionRow {
    std::string_view manifest;
    std::string_view identifier;
    std::string_view command;
    PermissionEffect effect;
};

// One reference of a manifest's default set, in stored order.
struct DefaultSetRow {
    std::string_view manifest;
    std::string_view reference;
};

enum class PatternTarget { window, webview };

// One label pattern of a capability; a capability's entries share them.
struct CapabilityPatternRow {
    std::size_t capability;
    PatternTarget target;
    std::string_view pattern;
};

// One command key granted to local pages by a capability, in key order.
struct GrantRow {
    std::string_view command_key;
    std::size_t capability;
};

[[nodiscard]] std::span<const ManifestRow> manifest_rows();
[[nodiscard]] std::span<const PermissionRow> permission_rows();
[[nodiscard]] std::span<const DefaultSetRow> default_set_rows();
[[nodiscard]] std::span<const CapabilityPatternRow> capability_pattern_rows();
[[nodiscard]] std::span<const GrantRow> grant_rows();

}  // namespace permissions::rows

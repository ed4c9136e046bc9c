/*
 * Answers queries over the fixed manifest map and matches label globs; nothing here changes the
 * catalogue after construction.
 */
#include "framework/permission_catalogue.hpp"

#include <set>

namespace framework {

const PermissionManifest* PermissionCatalogue::find(std::string_view key) const
{
    const auto found = m_manifests.find(key);
    if (found == m_manifests.end())
        return nullptr;
    return &found->second;
}

std::size_t PermissionCatalogue::permission_count() const
{
    std::size_t count = 0;
    for (const auto& [key, manifest] : m_manifests)
        count += manifest.permissions.size();
    return count;
}

std::size_t PermissionCatalogue::command_count() const
{
    std::size_t count = 0;
    for (const auto& [key, manifest] : m_manifests) {
        // A fresh set per manifest means a command both allowed and denied within one manifest
        // counts once, but the same command name in two manifests counts twice. The views point
        // into the manifests' strings, which outlive the set.
        std::set<std::string_view> commands;
        for (const auto& [identifier, permission] : manifest.permissions) {
            commands.insert(permission.allowed_commands.begin(), permission.allowed_commands.end());
            commands.insert(permission.denied_commands.begin(), permission.denied_commands.end());
        }
        count += commands.size();
    }
    return count;
}

bool GlobPattern::matches(std::string_view label) const
{
    // Iterative wildcard match: on a mismatch, let the last "*" swallow one more character.
    const std::string_view pattern = m_pattern;
    std::size_t pattern_index = 0;
    std::size_t label_index = 0;
    std::size_t star_index = std::string_view::npos;
    std::size_t star_label_index = 0;
    while (label_index < label.size()) {
        if (pattern_index < pattern.size() && pattern[pattern_index] == '*') {
            star_index = pattern_index++;
            star_label_index = label_index;
            continue;
        }
        if (pattern_index < pattern.size()
            && (pattern[pattern_index] == '?' || pattern[pattern_index] == label[label_index])) {
            ++pattern_index;
            ++label_index;
            continue;
        }
        if (star_index == std::string_view::npos)
            return false;
        // Backtrack by retrying the pattern just after the last "*", with that star now covering
        // one more label character. For example, "a*c" against "abc" fails on 'c' against 'b',
        // then resumes with "*" holding "b" and matches.
        pattern_index = star_index + 1;
        label_index = ++star_label_index;
    }
    // Trailing stars match the empty rest, so an empty label matches only an empty pattern or one
    // made only of stars.
    while (pattern_index < pattern.size() && pattern[pattern_index] == '*')
        ++pattern_index;
    return pattern_index == pattern.size();
}

}  // namespace framework

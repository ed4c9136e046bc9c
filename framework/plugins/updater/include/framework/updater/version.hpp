#pragma once

#include <compare>
#include <string_view>

#include "framework/result.hpp"
#include "framework/semantic_version.hpp"

namespace framework::updater {

using Version = SemanticVersion;

// The manifest's version: every leading lower-case "v" removed, then strict
// Semantic Versioning text. Fails with the version parser's text.
[[nodiscard]] Result<Version> parse_manifest_version(std::string_view text);

// The order that decides whether an offered version is newer. Unlike plain
// precedence, build metadata takes part: none is lower than some, then the
// identifiers compare in turn (numeric by value, then by the count of leading
// zeros; numeric below alphanumeric; alphanumeric in ASCII order; the longer
// list greater), so 3.3.7+2 is newer than 3.3.7.
[[nodiscard]] std::strong_ordering compare_for_update(const Version& left, const Version& right);

}  // namespace framework::updater

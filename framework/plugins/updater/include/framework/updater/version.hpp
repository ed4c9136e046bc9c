#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace framework::updater {

// A Semantic Versioning 2.0.0 version as the update manifest carries it. Unlike
// plain precedence, the order here lets build metadata take part, so 3.3.7+2 is
// newer than 3.3.7.
struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;  // dot-separated identifiers, empty for none
    std::string build;        // dot-separated identifiers, empty for none

    // Strict parsing: nothing before or after, no leading zeros in numeric parts.
    // Fails with the parser's description of the first fault.
    [[nodiscard]] static Result<Version> parse(std::string_view text);

    // Removes every leading lower-case "v" first, as the manifest allows.
    [[nodiscard]] static Result<Version> parse_manifest_version(std::string_view text);

    // major.minor.patch, then "-" pre-release and "+" build when present.
    [[nodiscard]] std::string to_string() const;

    friend std::strong_ordering operator<=>(const Version& left, const Version& right);
    friend bool operator==(const Version& left, const Version& right) = default;
};

}  // namespace framework::updater

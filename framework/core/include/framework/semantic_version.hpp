#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace framework {

// A Semantic Versioning 2.0.0 version. Pre-release and build metadata are kept
// as text; compare() is the standard's precedence (build metadata is ignored,
// but kept by to_string()).
struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;
    std::string build;

    // Fails with a description of the first offending part.
    [[nodiscard]] static Result<SemanticVersion> parse(std::string_view text);

    // The standard text form, e.g. "3.3.7" or "1.0.0-rc.1+build.5".
    [[nodiscard]] std::string to_string() const;

    // Precedence order of the standard; build metadata does not take part.
    [[nodiscard]] std::strong_ordering compare(const SemanticVersion& other) const;

    // The order that decides whether an offered update is newer: precedence,
    // then build metadata, which takes part: none is lower than some, then the
    // identifiers compare in turn (numeric by value, then by the count of
    // leading zeros; numeric below alphanumeric; alphanumeric in ASCII order;
    // the longer list greater), so 3.3.7+2 is above 3.3.7.
    [[nodiscard]] std::strong_ordering compare_including_build(const SemanticVersion& other) const;

    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

}  // namespace framework

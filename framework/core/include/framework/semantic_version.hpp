#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace framework {

// A Semantic Versioning 2.0.0 version. Pre-release and build metadata are kept
// as text; precedence follows the standard (build metadata is ignored by
// compare(), but kept by to_string()).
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

    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

}  // namespace framework

/*
 * Checks the manifest's version rules. parse_manifest_version reads the offered version and allows
 * leading lowercase "v"s, while SemanticVersion::parse reads the current one.
 * compare_including_build orders them by semantic-version precedence and then by build metadata.
 * The other tests pin the exact parser messages and the canonical text that to_string gives back.
 */
#include <gtest/gtest.h>

#include "framework/semantic_version.hpp"
#include "framework/updater/manifest.hpp"

using framework::SemanticVersion;
using framework::updater::parse_manifest_version;

namespace {

struct OrderCase {
    const char* offered;
    const char* current;
    int expected;  // sign of offered <=> current
};

TEST(Version, OrderIncludesPreReleaseAndBuildMetadata)
{
    // As the rows show, build metadata breaks a tie. Any build beats none, and numeric identifiers
    // compare by value (2 < 10) and then by length when equal (1 < 01 < 001). Numbers sort before
    // letters (10 < a), text compares character by character (b > a.z), and a longer list wins on
    // a shared prefix (a.b > a).
    const OrderCase cases[] = {
        {"3.3.7", "3.3.7", 0},
        {"3.3.7-beta.1", "3.3.7", -1},
        {"3.3.7+2", "3.3.7", 1},
        {"3.3.8-rc.1", "3.3.7", 1},
        {"v3.4.0", "3.3.7", 1},
        {"vvv3.4.0", "3.3.7", 1},
        {"3.3.10", "3.3.9", 1},
        {"1.0.0-alpha", "1.0.0-alpha.1", -1},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
        {"1.0.0-alpha.beta", "1.0.0-beta", -1},
        {"1.0.0-beta.2", "1.0.0-beta.11", -1},
        {"1.0.0-rc.1", "1.0.0", -1},
        {"1.0.0-rc.1+5", "1.0.0-rc.1", 1},
        {"1.0.0+1", "1.0.0+01", -1},
        {"1.0.0+2", "1.0.0+10", -1},
        {"1.0.0+10", "1.0.0+a", -1},
        {"1.0.0+a.b", "1.0.0+a", 1},
        {"1.0.0+b", "1.0.0+a.z", 1},
        {"1.0.0+001", "1.0.0+01", 1},
    };
    for (const auto& row : cases) {
        const auto offered = parse_manifest_version(row.offered);
        const auto current = SemanticVersion::parse(row.current);
        ASSERT_TRUE(offered && current) << row.offered << " vs " << row.current;
        // Only the sign of the result is relied on, so it is reduced to -1, 0 or 1 before
        // comparing.
        const auto order = offered->compare_including_build(*current);
        const int sign = order < 0 ? -1 : (order > 0 ? 1 : 0);
        EXPECT_EQ(sign, row.expected) << row.offered << " vs " << row.current;
    }
}

TEST(Version, StrictParsingGivesTheParserText)
{
    // Uppercase "V" is not stripped, so it fails as part of the major number; "v" alone strips to
    // an empty string; a trailing space is reported against the patch number.
    const std::pair<const char*, const char*> cases[] = {
        {"V3.4.0", "invalid major version number: \"V3\""},
        {"3.4", "unexpected end of input while parsing version: \"3.4\""},
        {"03.4.0", "invalid leading zero in major version number"},
        {"3.04.0", "invalid leading zero in minor version number"},
        {"3.4.0-01", "invalid leading zero in pre-release identifier"},
        {"3.4.0-", "empty identifier segment in pre-release"},
        {"3.4.0-a..b", "empty identifier segment in pre-release"},
        {"3.4.0+", "empty identifier segment in build metadata"},
        {"3.4.0 ", "invalid patch version number: \"0 \""},
        {"3.4.0-a_b", "unexpected character in pre-release"},
        {"", "empty string, expected a semver version"},
        {"v", "empty string, expected a semver version"},
    };
    for (const auto& [text, message] : cases) {
        const auto version = parse_manifest_version(text);
        ASSERT_FALSE(version) << text;
        EXPECT_EQ(version.error().text, message) << text;
    }
}

TEST(Version, CanonicalTextDropsTheLeadingV)
{
    // Build metadata keeps its leading zeros ("007"), a pre-release of a single 0 is allowed, and
    // the largest std::uint64_t still parses as a major number.
    const std::pair<const char*, const char*> cases[] = {
        {"v3.4.0", "3.4.0"},
        {"1.0.0-rc.1+build.007", "1.0.0-rc.1+build.007"},
        {"18446744073709551615.0.0", "18446744073709551615.0.0"},
        {"1.2.3-0", "1.2.3-0"},
    };
    for (const auto& [text, canonical] : cases) {
        const auto version = parse_manifest_version(text);
        ASSERT_TRUE(version) << text << ": " << version.error().text;
        EXPECT_EQ(version->to_string(), canonical);
    }
}

}  // namespace

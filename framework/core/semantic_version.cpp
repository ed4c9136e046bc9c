/*
 * Parses, prints and orders Semantic Versioning versions. parse() peels off build metadata at the
 * first "+", then the pre-release at the first "-" of what remains, validates both as
 * dot-separated identifier lists, and requires exactly three numeric core parts. compare() orders
 * by the core numbers, then the pre-release; compare_including_build() falls back to build
 * metadata once those are equal. Both orders share compare_identifiers(), which splits with
 * split_dots().
 */
#include "framework/semantic_version.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

namespace framework {
namespace {

bool is_digits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_character(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Always yields at least one part: "" gives one empty part and "a..b" gives "a", "", "b", so
// callers see empty segments and can reject them.
std::vector<std::string_view> split_dots(std::string_view text)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            return parts;
        start = dot + 1;
    }
}

Result<std::uint64_t> parse_number(std::string_view text, std::string_view what)
{
    if (!is_digits(text))
        return make_error("invalid " + std::string(what) + " version number: \"" + std::string(text) + "\"");
    // "01" fails here and "0" passes; a value above 2^64-1 passes both digit checks and fails in
    // from_chars below.
    if (text.size() > 1 && text.front() == '0')
        return make_error("invalid leading zero in " + std::string(what) + " version number");
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return make_error("value of " + std::string(what) + " version number exceeds u64");
    return value;
}

Result<void> check_identifiers(std::string_view text, std::string_view what, bool numeric_without_leading_zero)
{
    for (std::string_view part : split_dots(text)) {
        if (part.empty())
            return make_error("empty identifier segment in " + std::string(what));
        if (!std::all_of(part.begin(), part.end(), is_identifier_character))
            return make_error("unexpected character in " + std::string(what));
        // Only the pre-release applies the leading-zero rule, and only to all-digit parts: "rc.01"
        // fails, while "rc.0a" and build "001" pass.
        if (numeric_without_leading_zero && is_digits(part) && part.size() > 1 && part.front() == '0')
            return make_error("invalid leading zero in " + std::string(what) + " identifier");
    }
    return {};
}

// Numeric identifiers by value, leading zeros aside; equal values order by the
// count of leading zeros (which only build metadata may have).
std::strong_ordering compare_numeric(std::string_view left, std::string_view right)
{
    const auto strip = [](std::string_view text) {
        const std::size_t first = text.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view{} : text.substr(first);
    };
    const std::string_view left_digits = strip(left);
    const std::string_view right_digits = strip(right);
    // Comparing the stripped digit strings by length and then by text avoids converting them, so
    // identifiers longer than 64 bits still order by value: "10" beats "9" on length. Ties go to
    // the longer original, so "007" is above "7".
    if (left_digits.size() != right_digits.size())
        return left_digits.size() <=> right_digits.size();
    if (auto order = left_digits.compare(right_digits) <=> 0; order != 0)
        return order;
    return left.size() <=> right.size();
}

// Two non-empty dot-separated identifier lists, compared in turn: numeric
// identifiers by value, numeric below alphanumeric, alphanumeric in ASCII
// order; the longer list is greater when all compared identifiers are equal.
std::strong_ordering compare_identifiers(std::string_view left, std::string_view right)
{
    const std::vector<std::string_view> left_parts = split_dots(left);
    const std::vector<std::string_view> right_parts = split_dots(right);
    for (size_t index = 0; index < std::min(left_parts.size(), right_parts.size()); ++index) {
        const std::string_view a = left_parts[index];
        const std::string_view b = right_parts[index];
        const bool a_numeric = is_digits(a);
        const bool b_numeric = is_digits(b);
        std::strong_ordering order = std::strong_ordering::equal;
        if (a_numeric && b_numeric)
            order = compare_numeric(a, b);
        else if (a_numeric != b_numeric)
            order = a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
        else
            order = a.compare(b) <=> 0;
        if (order != 0)
            return order;
    }
    // When all shared identifiers are equal, the longer list wins: "rc.1" is below "rc.1.2".
    return left_parts.size() <=> right_parts.size();
}

}  // namespace

Result<SemanticVersion> SemanticVersion::parse(std::string_view text)
{
    if (text.empty())
        return make_error("empty string, expected a semver version");
    std::string_view core = text;
    SemanticVersion version;
    // Splitting at the first "+" before looking for "-" keeps hyphens inside build metadata out of
    // the pre-release. The pre-release itself may contain further hyphens, so "1.0.0-rc-1" gives
    // "rc-1".
    if (size_t plus = core.find('+'); plus != std::string_view::npos) {
        version.build = std::string(core.substr(plus + 1));
        core = core.substr(0, plus);
        // An empty build, as in "1.0.0+", fails here as an empty identifier segment.
        if (auto checked = check_identifiers(version.build, "build metadata", false); !checked)
            return failure_of(checked);
    }
    if (size_t dash = core.find('-'); dash != std::string_view::npos) {
        version.pre_release = std::string(core.substr(dash + 1));
        core = core.substr(0, dash);
        if (auto checked = check_identifiers(version.pre_release, "pre-release", true); !checked)
            return failure_of(checked);
    }
    auto numbers = split_dots(core);
    if (numbers.size() != 3)
        return make_error("unexpected end of input while parsing version: \"" + std::string(text) + "\"");
    auto major = parse_number(numbers[0], "major");
    if (!major)
        return failure_of(major);
    auto minor = parse_number(numbers[1], "minor");
    if (!minor)
        return failure_of(minor);
    auto patch = parse_number(numbers[2], "patch");
    if (!patch)
        return failure_of(patch);
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::string SemanticVersion::to_string() const
{
    // Empty parts are omitted, so a version parsed from "1.0.0-rc.1+b.5" prints back the same
    // text.
    std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre_release.empty())
        text += "-" + pre_release;
    if (!build.empty())
        text += "+" + build;
    return text;
}

std::strong_ordering SemanticVersion::compare(const SemanticVersion& other) const
{
    if (auto order = major <=> other.major; order != 0)
        return order;
    if (auto order = minor <=> other.minor; order != 0)
        return order;
    if (auto order = patch <=> other.patch; order != 0)
        return order;
    // A version without pre-release ranks above any pre-release of it.
    if (pre_release.empty() || other.pre_release.empty())
        return pre_release.empty() <=> other.pre_release.empty();
    // When both have pre-releases, they order by identifiers, e.g. "1.0.0-alpha" < "1.0.0-alpha.1"
    // < "1.0.0-beta".
    return compare_identifiers(pre_release, other.pre_release);
}

std::strong_ordering SemanticVersion::compare_including_build(const SemanticVersion& other) const
{
    if (auto order = compare(other); order != 0)
        return order;
    // A version without build metadata ranks below any with it.
    if (build.empty() || other.build.empty())
        return !build.empty() <=> !other.build.empty();
    // When both have builds, "2" against "10" compares by value and is less, and "5" against "05"
    // is less because it has fewer leading zeros.
    return compare_identifiers(build, other.build);
}

}  // namespace framework

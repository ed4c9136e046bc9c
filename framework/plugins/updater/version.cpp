/*
 * Orders update versions and reads the version text of an update manifest. parse_manifest_version
 * strips leading 'v' characters before Version::parse. compare_for_update uses Version::compare
 * first and falls back to the build metadata only on a tie. Build metadata splits into
 * dot-separated identifiers that compare pairwise, numeric ones by value.
 */
#include "framework/updater/version.hpp"

#include <algorithm>
#include <vector>

namespace framework::updater {
namespace {

// Only non-empty runs of ASCII digits count, so an empty identifier compares as text.
bool is_numeric(std::string_view identifier)
{
    return !identifier.empty()
           && std::all_of(identifier.begin(), identifier.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Empty pieces are kept: "a..b" gives "a", "", "b", and an empty text gives one empty piece.
std::vector<std::string_view> split_identifiers(std::string_view text)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            return parts;
        start = dot + 1;
    }
}

// Numeric identifiers by value, leading zeros aside; equal values order by the
// count of leading zeros.
std::strong_ordering compare_numeric(std::string_view left, std::string_view right)
{
    const auto strip = [](std::string_view text) {
        const std::size_t first = text.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view{} : text.substr(first);
    };
    const std::string_view left_digits = strip(left);
    const std::string_view right_digits = strip(right);
    if (left_digits.size() != right_digits.size())
        return left_digits.size() <=> right_digits.size();
    if (const auto order = left_digits.compare(right_digits) <=> 0; order != 0)
        return order;
    // Equal values such as "007" and "7" end here: 3 against 1 puts "007" after "7".
    return left.size() <=> right.size();
}

std::strong_ordering compare_build_metadata(std::string_view left, std::string_view right)
{
    // Bools compare false before true, so an empty build orders before any non-empty one, and two
    // empty builds are equal.
    if (left.empty() || right.empty())
        return !left.empty() <=> !right.empty();
    const std::vector<std::string_view> left_parts = split_identifiers(left);
    const std::vector<std::string_view> right_parts = split_identifiers(right);
    const std::size_t common = std::min(left_parts.size(), right_parts.size());
    for (std::size_t index = 0; index < common; ++index) {
        const bool left_numeric = is_numeric(left_parts[index]);
        const bool right_numeric = is_numeric(right_parts[index]);
        std::strong_ordering order = std::strong_ordering::equal;
        // A numeric identifier orders before a non-numeric one, and two non-numeric ones compare
        // bytewise.
        if (left_numeric && right_numeric)
            order = compare_numeric(left_parts[index], right_parts[index]);
        else if (left_numeric != right_numeric)
            order = left_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
        else
            order = left_parts[index].compare(right_parts[index]) <=> 0;
        if (order != 0)
            return order;
    }
    // All shared identifiers are equal, so the build with more identifiers is greater: "1.2" after
    // "1".
    return left_parts.size() <=> right_parts.size();
}

}  // namespace

Result<Version> parse_manifest_version(std::string_view text)
{
    // Every leading 'v' goes, so "vv1.0.0" parses as "1.0.0"; a text of only 'v's passes an empty
    // view.
    const std::size_t first = text.find_first_not_of('v');
    return Version::parse(first == std::string_view::npos ? std::string_view{} : text.substr(first));
}

std::strong_ordering compare_for_update(const Version& left, const Version& right)
{
    if (const auto order = left.compare(right); order != 0)
        return order;
    return compare_build_metadata(left.build, right.build);
}

}  // namespace framework::updater

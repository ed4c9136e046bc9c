#include "framework/updater/version.hpp"

#include <algorithm>
#include <vector>

namespace framework::updater {
namespace {

bool is_digit(char character)
{
    return character >= '0' && character <= '9';
}

bool is_identifier_character(char character)
{
    return is_digit(character) || (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z')
           || character == '-';
}

bool is_numeric(std::string_view identifier)
{
    return !identifier.empty() && std::all_of(identifier.begin(), identifier.end(), is_digit);
}

std::string describe_position(std::string_view text, std::size_t position)
{
    if (position >= text.size())
        return "unexpected end of input";
    return std::string("unexpected character '") + text[position] + "'";
}

// Reads one numeric part at `position` and moves past it.
Result<std::uint64_t> read_number(std::string_view text, std::size_t& position, std::string_view what)
{
    const std::size_t start = position;
    while (position < text.size() && is_digit(text[position]))
        ++position;
    if (position == start)
        return make_error(describe_position(text, position) + " while parsing " + std::string(what));
    if (text[start] == '0' && position - start > 1)
        return make_error("invalid leading zero in " + std::string(what));
    std::uint64_t value = 0;
    for (std::size_t index = start; index < position; ++index) {
        const std::uint64_t digit = static_cast<std::uint64_t>(text[index] - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return make_error("value of " + std::string(what) + " exceeds u64::MAX");
        value = value * 10 + digit;
    }
    return value;
}

Result<void> expect_dot(std::string_view text, std::size_t& position, std::string_view after)
{
    if (position < text.size() && text[position] == '.') {
        ++position;
        return {};
    }
    if (position >= text.size())
        return make_error("unexpected end of input while parsing " + std::string(after));
    return make_error(std::string("unexpected character '") + text[position] + "' after " + std::string(after));
}

// Reads dot-separated identifiers up to `stop` (or the end).
Result<std::string> read_identifiers(std::string_view text, std::size_t& position, char stop, bool is_pre_release)
{
    const std::string what = is_pre_release ? "pre-release identifier" : "build metadata";
    const std::size_t start = position;
    std::size_t segment_start = position;
    for (;; ++position) {
        const bool at_end = position >= text.size() || text[position] == stop;
        if (at_end || text[position] == '.') {
            const std::string_view segment = text.substr(segment_start, position - segment_start);
            if (segment.empty())
                return make_error("empty identifier segment in " + what);
            if (is_pre_release && is_numeric(segment) && segment.size() > 1 && segment[0] == '0')
                return make_error("invalid leading zero in " + what);
            if (at_end)
                break;
            segment_start = position + 1;
            continue;
        }
        if (!is_identifier_character(text[position]))
            return make_error(std::string("unexpected character '") + text[position] + "' in " + what);
    }
    return std::string(text.substr(start, position - start));
}

std::vector<std::string_view> split_identifiers(std::string_view text)
{
    std::vector<std::string_view> parts;
    if (text.empty())
        return parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            return parts;
        start = dot + 1;
    }
}

std::strong_ordering compare_text(std::string_view left, std::string_view right)
{
    const int result = left.compare(right);
    return result < 0 ? std::strong_ordering::less
                      : (result > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

// Numeric identifiers by value, leading zeros aside; equal values order by the
// count of leading zeros (only build metadata may have them).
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
    if (const auto order = compare_text(left_digits, right_digits); order != 0)
        return order;
    return left.size() <=> right.size();
}

std::strong_ordering compare_identifiers(std::string_view left, std::string_view right)
{
    const std::vector<std::string_view> left_parts = split_identifiers(left);
    const std::vector<std::string_view> right_parts = split_identifiers(right);
    const std::size_t common = std::min(left_parts.size(), right_parts.size());
    for (std::size_t index = 0; index < common; ++index) {
        const bool left_numeric = is_numeric(left_parts[index]);
        const bool right_numeric = is_numeric(right_parts[index]);
        std::strong_ordering order = std::strong_ordering::equal;
        if (left_numeric && right_numeric)
            order = compare_numeric(left_parts[index], right_parts[index]);
        else if (left_numeric != right_numeric)
            order = left_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
        else
            order = compare_text(left_parts[index], right_parts[index]);
        if (order != 0)
            return order;
    }
    return left_parts.size() <=> right_parts.size();
}

}  // namespace

Result<Version> Version::parse(std::string_view text)
{
    if (text.empty())
        return make_error("empty string, expected a semver version");
    Version version;
    std::size_t position = 0;
    auto major = read_number(text, position, "major version number");
    if (!major)
        return tl::make_unexpected(major.error());
    if (auto dot = expect_dot(text, position, "major version number"); !dot)
        return tl::make_unexpected(dot.error());
    auto minor = read_number(text, position, "minor version number");
    if (!minor)
        return tl::make_unexpected(minor.error());
    if (auto dot = expect_dot(text, position, "minor version number"); !dot)
        return tl::make_unexpected(dot.error());
    auto patch = read_number(text, position, "patch version number");
    if (!patch)
        return tl::make_unexpected(patch.error());
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;

    if (position < text.size() && text[position] == '-') {
        ++position;
        auto pre_release = read_identifiers(text, position, '+', true);
        if (!pre_release)
            return tl::make_unexpected(pre_release.error());
        version.pre_release = std::move(*pre_release);
    }
    if (position < text.size() && text[position] == '+') {
        ++position;
        auto build = read_identifiers(text, position, '\0', false);
        if (!build)
            return tl::make_unexpected(build.error());
        version.build = std::move(*build);
    }
    if (position < text.size())
        return make_error(std::string("unexpected character '") + text[position] + "' after patch version number");
    return version;
}

Result<Version> Version::parse_manifest_version(std::string_view text)
{
    const std::size_t first = text.find_first_not_of('v');
    return parse(first == std::string_view::npos ? std::string_view{} : text.substr(first));
}

std::string Version::to_string() const
{
    std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre_release.empty())
        text += "-" + pre_release;
    if (!build.empty())
        text += "+" + build;
    return text;
}

std::strong_ordering operator<=>(const Version& left, const Version& right)
{
    if (const auto order = left.major <=> right.major; order != 0)
        return order;
    if (const auto order = left.minor <=> right.minor; order != 0)
        return order;
    if (const auto order = left.patch <=> right.patch; order != 0)
        return order;
    // A release is greater than its pre-releases.
    if (left.pre_release.empty() != right.pre_release.empty())
        return left.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (const auto order = compare_identifiers(left.pre_release, right.pre_release); order != 0)
        return order;
    // Build metadata takes part: none is lower than some.
    if (left.build.empty() != right.build.empty())
        return left.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
    return compare_identifiers(left.build, right.build);
}

}  // namespace framework::updater

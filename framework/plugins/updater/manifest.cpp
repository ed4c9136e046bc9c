/*
 * Reads an update server's JSON release manifest into an UpdateManifest and picks the package
 * entry for the running platform. read parses the body once with a callback that feeds
 * DuplicateFinder, so repeated known fields can be refused even though the parsed document keeps
 * each key once. It then reads the members in a fixed order, checks pub_date with check_rfc3339,
 * and requires a top-level url and signature when there is no platforms map. Failures are
 * ReadErrors: not_json for text that does not parse, invalid_manifest with a message otherwise.
 * choose_package then maps an ordered list of platform keys to one entry.
 */
#include "framework/updater/manifest.hpp"

#include <set>
#include <vector>

#include "framework/updater/address.hpp"

namespace framework::updater {
namespace {

using Json = nlohmann::json;

// Keys seen per object while parsing, so repeated members can be refused
// (the JSON library itself keeps only one of them).
class DuplicateFinder {
public:
    // The parser calls this for every event, and returning true keeps every value. Each object or
    // array opens a frame named after the key that preceded it in its parent. The top-level object
    // is therefore frame 0, the object under "platforms" is frame 1 and each platform entry is
    // frame 2.
    bool on_event(Json::parse_event_t event, Json& parsed)
    {
        switch (event) {
        case Json::parse_event_t::object_start:
        case Json::parse_event_t::array_start:
            m_frames.push_back(Frame{m_frames.empty() ? "" : m_frames.back().last_key, {}, {}});
            break;
        case Json::parse_event_t::object_end:
        case Json::parse_event_t::array_end:
            m_frames.pop_back();
            break;
        case Json::parse_event_t::key:
            record(parsed.get<std::string>());
            break;
        case Json::parse_event_t::value:
            break;
        }
        return true;
    }

    [[nodiscard]] const std::optional<std::string>& top_level_duplicate() const { return m_top_level_duplicate; }
    [[nodiscard]] const std::optional<std::string>& platform_duplicate() const { return m_platform_duplicate; }

private:
    // name is the key this container was opened under, keys holds the known fields already seen in
    // it, and last_key is the latest key, which becomes the name of the next nested container.
    struct Frame {
        std::string name;
        std::set<std::string> keys;
        std::string last_key;
    };

    // Only the fields the manifest reads are tracked: version, notes, pub_date, platforms, url and
    // signature at the top level, and url and signature in a platform entry. Any other repeated
    // key passes. A top-level "name" counts as "version", so a manifest holding both is refused as
    // duplicate field `version`. Only the first duplicate at each level is kept for the message.
    void record(const std::string& key)
    {
        Frame& frame = m_frames.back();
        frame.last_key = key;
        const bool is_top_level = m_frames.size() == 1;
        const bool is_platform_entry = m_frames.size() == 3 && m_frames[1].name == "platforms";
        std::string field = key;
        if (is_top_level && key == "name")
            field = "version";
        const bool is_known = is_top_level ? (field == "version" || field == "notes" || field == "pub_date"
                                              || field == "platforms" || field == "url" || field == "signature")
                                           : (is_platform_entry && (field == "url" || field == "signature"));
        if (!is_known)
            return;
        if (frame.keys.insert(field).second)
            return;
        std::optional<std::string>& duplicate = is_top_level ? m_top_level_duplicate : m_platform_duplicate;
        if (!duplicate)
            duplicate = field;
    }

    std::vector<Frame> m_frames;
    std::optional<std::string> m_top_level_duplicate;
    std::optional<std::string> m_platform_duplicate;
};

// Gives the wording of type errors. For example, a number where a string belongs gives "invalid
// type: integer `5`, expected a string". Strings keep their JSON quotes, and objects or any other
// type read as map.
std::string describe_value(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return "boolean `" + value.dump() + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
        return "string " + value.dump();
    case Json::value_t::array:
        return "sequence";
    default:
        return "map";
    }
}

tl::unexpected<Error> invalid_type(const Json& value, std::string_view expected)
{
    return make_error("invalid type: " + describe_value(value) + ", expected " + std::string(expected));
}

// An optional string member; null counts as absent.
Result<std::optional<std::string>> read_optional_string(const Json& object, const char* name)
{
    // A missing member and a null member both give an empty optional; any other value that is not
    // a string is a type error.
    const auto member = object.find(name);
    if (member == object.end() || member->is_null())
        return std::optional<std::string>{};
    if (!member->is_string())
        return invalid_type(*member, "a string");
    return std::optional<std::string>(member->get<std::string>());
}

Result<std::optional<std::string>> read_optional_address(const Json& object, const char* name)
{
    // The text must parse as an address, but the original text is what is returned, not the parsed
    // form. An absent or null member stays absent.
    auto text = read_optional_string(object, name);
    if (!text || !*text)
        return text;
    auto address = parse_address(**text);
    if (!address)
        return failure_of(address);
    return text;
}

Result<UpdateManifestPlatform> read_platform(const Json& value)
{
    if (!value.is_object())
        return invalid_type(value, "struct UpdateManifestPlatform");
    UpdateManifestPlatform platform;
    // Both members are read before either is required. So a wrongly typed or unparsable url or
    // signature is reported before a missing one, and a missing url before a missing signature.
    auto url = read_optional_address(value, "url");
    if (!url)
        return failure_of(url);
    auto signature = read_optional_string(value, "signature");
    if (!signature)
        return failure_of(signature);
    if (!*url)
        return make_error("missing field `url`");
    if (!*signature)
        return make_error("missing field `signature`");
    platform.url = std::move(**url);
    platform.signature = std::move(**signature);
    return platform;
}

bool is_leap_year(int year)
{
    // The Gregorian rule: every fourth year is a leap year, except century years not divisible by
    // 400.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

}  // namespace

Result<SemanticVersion> parse_manifest_version(std::string_view text)
{
    // Every leading lower-case v is skipped, so vv1.2.3 parses as 1.2.3. Text made only of v's
    // hands empty text to the parser, whose own failure is returned. An upper-case V is kept.
    const std::size_t first = text.find_first_not_of('v');
    return SemanticVersion::parse(first == std::string_view::npos ? std::string_view{} : text.substr(first));
}

// Walks the text once, left to right, in the fixed form YYYY-MM-DDTHH:MM:SS, then an optional
// fraction, then Z or an offset ±HH:MM. Each field takes exactly its count of digits, so a
// one-digit month fails as unparsable. The first failing piece names itself in the message.
Result<void> check_rfc3339(std::string_view text)
{
    std::size_t position = 0;
    // A field of `count` digits whose value must lie in [lowest, highest].
    const auto read_field = [&](std::size_t count, const char* component, int lowest, int highest) -> Result<int> {
        if (position + count > text.size())
            return make_error(std::string("the '") + component + "' component could not be parsed");
        int value = 0;
        for (std::size_t index = 0; index < count; ++index) {
            const char character = text[position + index];
            if (character < '0' || character > '9')
                return make_error(std::string("the '") + component + "' component could not be parsed");
            value = value * 10 + (character - '0');
        }
        if (value < lowest || value > highest)
            return make_error(std::string("the '") + component + "' component is out of range");
        position += count;
        return value;
    };
    const auto expect = [&](std::string_view accepted, const char* what) -> Result<void> {
        if (position >= text.size() || accepted.find(text[position]) == std::string_view::npos)
            return make_error(std::string("a character literal was not valid (") + what + ")");
        ++position;
        return {};
    };

    auto year = read_field(4, "year", 0, 9999);
    if (!year)
        return failure_of(year);
    if (auto ok = expect("-", "date separator"); !ok)
        return ok;
    auto month = read_field(2, "month", 1, 12);
    if (!month)
        return failure_of(month);
    if (auto ok = expect("-", "date separator"); !ok)
        return ok;
    static constexpr int days_in_month[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The day's upper bound comes from the month already read, with February taking 29 only in
    // leap years. The month is already checked to lie in 1 to 12, so the table index stays in
    // bounds.
    const int month_days = days_in_month[*month - 1] + (*month == 2 && is_leap_year(*year) ? 1 : 0);
    if (auto day = read_field(2, "day", 1, month_days); !day)
        return failure_of(day);
    // Date and time are separated only by T or t; a space is refused.
    if (auto ok = expect("Tt", "date and time separator"); !ok)
        return ok;
    if (auto hour = read_field(2, "hour", 0, 23); !hour)
        return failure_of(hour);
    if (auto ok = expect(":", "time separator"); !ok)
        return ok;
    if (auto minute = read_field(2, "minute", 0, 59); !minute)
        return failure_of(minute);
    if (auto ok = expect(":", "time separator"); !ok)
        return ok;
    // A second of 60 is accepted, for a leap second.
    if (auto second = read_field(2, "second", 0, 60); !second)
        return failure_of(second);
    // The fraction is optional, but a dot needs at least one digit after it; there is no upper
    // limit on the count of digits.
    if (position < text.size() && text[position] == '.') {
        ++position;
        const std::size_t start = position;
        while (position < text.size() && text[position] >= '0' && text[position] <= '9')
            ++position;
        if (position == start)
            return make_error("the 'subsecond' component could not be parsed");
    }
    // Z or z ends the time. Otherwise a sign, then offset hours up to 23, a colon and offset
    // minutes up to 59 must follow.
    if (position < text.size() && (text[position] == 'Z' || text[position] == 'z')) {
        ++position;
    } else {
        if (auto ok = expect("+-", "offset sign"); !ok)
            return ok;
        if (auto offset_hour = read_field(2, "offset hour", 0, 23); !offset_hour)
            return failure_of(offset_hour);
        if (auto ok = expect(":", "offset separator"); !ok)
            return ok;
        if (auto offset_minute = read_field(2, "offset minute", 0, 59); !offset_minute)
            return failure_of(offset_minute);
    }
    // Anything left after the offset is refused.
    if (position != text.size())
        return make_error("unexpected trailing characters");
    return {};
}

tl::expected<UpdateManifest, UpdateManifest::ReadError> UpdateManifest::read(std::string_view body)
{
    const auto invalid = [](std::string text) {
        return tl::make_unexpected(ReadError{Failure::invalid_manifest, std::move(text)});
    };

    DuplicateFinder duplicates;
    // The final false makes a parse error give a discarded value instead of throwing. The callback
    // sees every event while the document is built, so the duplicate record is complete once
    // parsing ends.
    Json document = Json::parse(
        body.begin(), body.end(),
        [&duplicates](int, Json::parse_event_t event, Json& parsed) { return duplicates.on_event(event, parsed); },
        false);
    // Text that is not JSON is reported as not_json, with no message.
    if (document.is_discarded())
        return tl::make_unexpected(ReadError{Failure::not_json, {}});

    if (!document.is_object())
        return invalid(invalid_type(document, "struct UpdateManifest").value().text);
    // Duplicates are reported only once the document is known to be an object, and top-level ones
    // before platform ones, whatever their order in the text.
    if (duplicates.top_level_duplicate())
        return invalid("duplicate field `" + *duplicates.top_level_duplicate() + "`");
    if (duplicates.platform_duplicate())
        return invalid("duplicate field `" + *duplicates.platform_duplicate() + "`");

    UpdateManifest manifest;
    // The members themselves, in the order of the struct.
    const char* version_name = document.contains("version") ? "version" : "name";
    // version is used when present and name only when version is absent. A null or missing value
    // gives missing field `version`.
    auto version_text = read_optional_string(document, version_name);
    if (!version_text)
        return invalid(version_text.error().text);
    if (!*version_text)
        return invalid("missing field `version`");
    auto version = parse_manifest_version(**version_text);
    if (!version)
        return invalid(version.error().text);
    manifest.version = std::move(*version);

    auto notes = read_optional_string(document, "notes");
    if (!notes)
        return invalid(notes.error().text);
    manifest.notes = std::move(*notes);

    // Only pub_date's type is checked here. Its format is checked after url and signature, so a
    // type error in either of those is reported first.
    auto pub_date = read_optional_string(document, "pub_date");
    if (!pub_date)
        return invalid(pub_date.error().text);

    // An absent or null platforms member leaves the manifest in single-package form. Any other
    // value must be an object, and each of its entries must have a url and a signature.
    if (const auto member = document.find("platforms"); member != document.end() && !member->is_null()) {
        if (!member->is_object())
            return invalid(invalid_type(*member, "a map").value().text);
        std::map<std::string, UpdateManifestPlatform> platforms;
        for (const auto& [key, value] : member->items()) {
            auto platform = read_platform(value);
            if (!platform)
                return invalid(platform.error().text);
            platforms.emplace(key, std::move(*platform));
        }
        manifest.platforms = std::move(platforms);
    }

    auto url = read_optional_address(document, "url");
    if (!url)
        return invalid(url.error().text);
    manifest.url = std::move(*url);
    auto signature = read_optional_string(document, "signature");
    if (!signature)
        return invalid(signature.error().text);
    manifest.signature = std::move(*signature);

    // Then the publication date, then the form.
    if (*pub_date) {
        if (auto valid = check_rfc3339(**pub_date); !valid)
            return invalid("invalid value for `pub_date`: " + valid.error().text);
        manifest.pub_date = std::move(*pub_date);
    }
    // Without platforms, the top-level url and signature must both be present; choose_package
    // dereferences them on that form.
    if (!manifest.platforms) {
        if (!manifest.url)
            return invalid("the `url` field was not set on the updater response");
        if (!manifest.signature)
            return invalid("the `signature` field was not set on the updater response");
    }
    // The whole parsed document is kept, unknown members included.
    manifest.raw = std::move(document);
    return manifest;
}

Result<UpdateManifestPlatform> UpdateManifest::choose_package(const std::vector<std::string>& platform_keys) const
{
    // The single-package form always yields the top-level url and signature. Otherwise the first
    // key in the given order that exists in platforms wins.
    if (!platforms)
        return UpdateManifestPlatform{*url, *signature};
    for (const std::string& key : platform_keys) {
        if (const auto found = platforms->find(key); found != platforms->end())
            return found->second;
    }
    // The failure lists every key tried, as ["a", "b"]; an empty key list gives [].
    std::string list = "[";
    for (std::size_t index = 0; index < platform_keys.size(); ++index)
        list += (index ? ", \"" : "\"") + platform_keys[index] + "\"";
    list += "]";
    return make_error("None of the fallback platforms `" + list + "` were found in the response `platforms` object");
}

}  // namespace framework::updater

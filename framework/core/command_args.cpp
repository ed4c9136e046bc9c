/*
 * Reads typed arguments from an invoke request's JSON object, wording every refusal as "invalid
 * args `key` for command `command`: ...". find_member fails on a bytes payload or a missing key;
 * the typed readers then check the JSON type, and integers also the target type's range.
 * describe_json_value names the offending value in these messages.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "framework/command.hpp"

namespace framework {
namespace {

std::string argument_error(std::string_view command, std::string_view key, const std::string& detail)
{
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + detail;
}

// NaN and infinities are named; otherwise the shortest %g text that reads back equal is used, with
// ".0" added when it looks like an integer: 0.1 gives "0.1", 3.0 gives "3.0".
std::string format_float(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    char buffer[64];
    // The shortest text that reads back as the same number.
    for (int precision = 1; precision <= 17; ++precision) {
        // Seventeen significant digits always round-trip a double, so the loop finds a match by
        // then.
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
        if (std::strtod(buffer, nullptr) == value)
            break;
    }
    std::string text = buffer;
    if (text.find_first_of(".eEn") == std::string::npos)
        text += ".0";
    return text;
}

// The member `key` of the JSON arguments, or the argument error.
Result<const nlohmann::json*> find_member(const InvokeRequest& request, std::string_view command, std::string_view key)
{
    // A bytes body has no keys, so every typed read on it fails with this message.
    if (request.is_bytes_payload())
        return make_error(argument_error(command, key,
                                         "command " + std::string(command) + " expected a value for key " +
                                             std::string(key) + " but the IPC call used a bytes payload"));
    const nlohmann::json* arguments = request.json();
    // A JSON body that is not an object is treated like one without the key.
    if (arguments && arguments->is_object()) {
        auto member = arguments->find(key);
        if (member != arguments->end())
            return &*member;
    }
    return make_error(argument_error(
        command, key, "command " + std::string(command) + " missing required key " + std::string(key)));
}

std::string type_error(std::string_view command, std::string_view key, const nlohmann::json& value,
                       std::string_view expected)
{
    return argument_error(command, key,
                          "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected));
}

template <class Integer>
Result<Integer> take_integer(const InvokeRequest& request, std::string_view command, std::string_view key,
                             std::string_view expected)
{
    auto member = find_member(request, command, key);
    if (!member)
        return failure_of(member);
    const nlohmann::json& value = **member;
    // Floats are refused even when whole: a JSON 3.0 is a floating point, not an integer.
    if (!value.is_number_integer())
        return make_error(type_error(command, key, value, expected));
    // The range test follows the stored signedness: for u32, 4294967296 is too large and -1 fails
    // the minimum of 0; for i32, 2147483648 is stored unsigned and fails the maximum.
    bool fits = value.is_number_unsigned()
                    ? value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<Integer>::max())
                    : value.get<std::int64_t>() >= static_cast<std::int64_t>(std::numeric_limits<Integer>::min()) &&
                          value.get<std::int64_t>() <= static_cast<std::int64_t>(std::numeric_limits<Integer>::max());
    if (!fits)
        return make_error(argument_error(
            command, key, "invalid value: " + describe_json_value(value) + ", expected " + std::string(expected)));
    // Once the range test passes, the cast keeps the value unchanged.
    return value.is_number_unsigned() ? static_cast<Integer>(value.get<std::uint64_t>())
                                      : static_cast<Integer>(value.get<std::int64_t>());
}

}  // namespace

std::string describe_json_value(const nlohmann::json& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
        return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case nlohmann::json::value_t::number_unsigned:
        return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case nlohmann::json::value_t::number_float:
        return "floating point `" + format_float(value.get<double>()) + "`";
    case nlohmann::json::value_t::string:
        // Strings are shown through dump, so the message shows them quoted and escaped, with
        // invalid UTF-8 replaced.
        return "string " + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case nlohmann::json::value_t::array:
        return "sequence";
    case nlohmann::json::value_t::object:
        return "map";
    // Anything not listed, such as a binary value, is described as bytes.
    default:
        return "bytes";
    }
}

Result<std::string> take_command_arg_string(const InvokeRequest& request, std::string_view command,
                                            std::string_view key)
{
    auto member = find_member(request, command, key);
    if (!member)
        return failure_of(member);
    if (!(*member)->is_string())
        return make_error(type_error(command, key, **member, "a string"));
    return (*member)->get<std::string>();
}

Result<std::int32_t> take_command_arg_i32(const InvokeRequest& request, std::string_view command,
                                          std::string_view key)
{
    return take_integer<std::int32_t>(request, command, key, "i32");
}

Result<std::uint32_t> take_command_arg_u32(const InvokeRequest& request, std::string_view command,
                                           std::string_view key)
{
    return take_integer<std::uint32_t>(request, command, key, "u32");
}

ApplicationHandle take_command_arg_app(const InvokeRequest& request)
{
    return request.app();
}

}  // namespace framework

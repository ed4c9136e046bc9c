/*
 * Accepts calls from pages and routes them to a command. handle_bridge_call answers with an empty
 * BridgeAnswer when a call is not a POST carrying the per-run key, names no decodable command or
 * has an unreadable body. Otherwise it builds an InvokeRequest whose ReplyChannel turns the
 * command's reply into a status and a JSON body. The access authority then admits or refuses the
 * command for that window and origin, and dispatch hands it to the named plugin or the
 * application's invoke handler, with exceptions turned into failure replies.
 */
#include "framework/bridge.hpp"

#include <exception>

#include "framework/access_authority.hpp"
#include "framework/application_core.hpp"
#include "framework/command.hpp"
#include "framework/os/failure_report.hpp"
#include "framework/plugin.hpp"

namespace framework {
namespace {

// Deeper JSON is no command's argument; refusing it keeps every recursive JSON
// routine far from the stack's end.
constexpr int max_json_depth = 256;

bool keys_match(std::string_view given, std::string_view expected)
{
    // Compared in full whatever the first difference, so timing tells nothing.
    if (given.size() != expected.size())
        return false;
    // Each byte pair's XOR is ORed in, so the result is zero only when every byte matched.
    unsigned char difference = 0;
    for (std::size_t index = 0; index < given.size(); ++index)
        difference |= static_cast<unsigned char>(given[index] ^ expected[index]);
    return difference == 0;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Any other character gives -1, so the caller refuses the escape.
    return -1;
}

// The command name from "ipc://localhost/<percent-encoded name>"; nothing when malformed.
std::optional<std::string> command_from_uri(std::string_view uri)
{
    std::string prefix = std::string(ipc_scheme) + "://localhost/";
    // The prefix must match exactly, so another host or a missing slash drops the call.
    if (uri.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    std::string_view encoded = uri.substr(prefix.size());
    // Query and fragment are cut off before decoding, so an encoded %3F stays part of the name.
    if (size_t end = encoded.find_first_of("?#"); end != std::string_view::npos)
        encoded = encoded.substr(0, end);
    std::string name;
    for (std::size_t index = 0; index < encoded.size(); ++index) {
        if (encoded[index] != '%') {
            name += encoded[index];
            continue;
        }
        // An escape needs two more characters: "a%4" is refused.
        if (index + 2 >= encoded.size())
            return std::nullopt;
        int high = hex_value(encoded[index + 1]);
        int low = hex_value(encoded[index + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // Decoding is byte-wise and takes any value, %00 included: "%2Fx" gives "/x".
        name += static_cast<char>(high * 16 + low);
        index += 2;
    }
    return name;
}

// Counts opening brackets outside strings, skipping the character after each backslash, so a "["
// inside a string does not count; the 257th open level refuses the body before the parser ever
// sees it.
bool is_nested_too_deeply(const std::vector<std::uint8_t>& text)
{
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (std::uint8_t byte : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (byte == '\\')
                escaped = true;
            else if (byte == '"')
                in_string = false;
            continue;
        }
        if (byte == '"')
            in_string = true;
        else if (byte == '[' || byte == '{') {
            if (++depth > max_json_depth)
                return true;
        } else if (byte == ']' || byte == '}')
            --depth;
    }
    return false;
}

// The call's arguments: raw bytes, or the parsed JSON (an empty body is an
// empty object). Nothing when the JSON is invalid or nested too deeply.
std::optional<InvokeBody> parse_body(const BridgeCall& call)
{
    // A content type that starts with the octet-stream type passes the bytes on unparsed,
    // parameters after the type allowed.
    if (call.content_type.starts_with("application/octet-stream"))
        return InvokeBody(call.body);
    if (call.body.empty())
        return InvokeBody(nlohmann::json::object());
    if (is_nested_too_deeply(call.body))
        return std::nullopt;
    // With exceptions off, invalid JSON comes back as a discarded value instead of throwing.
    nlohmann::json value = nlohmann::json::parse(call.body.begin(), call.body.end(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return InvokeBody(std::move(value));
}

BridgeAnswer to_answer(const CommandReply& reply)
{
    BridgeAnswer answer;
    answer.kind = BridgeAnswer::Kind::reply;
    // Success and failure both go out as JSON; only the status tells them apart, and the page
    // script resolves on an ok status and throws the value otherwise.
    answer.status = reply.is_success() ? 200 : 400;
    // Invalid UTF-8 in a value becomes U+FFFD rather than an exception.
    answer.json_body = reply.value().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return answer;
}

void dispatch(ApplicationCore& core, const std::string& command, const CallRoute& route, InvokeRequest& request)
{
    // A route naming a plugin command goes to that plugin alone; an unknown plugin and a command
    // it declines get the same not-found reply, naming only the plugin's command.
    if (route.plugin_command) {
        std::string plugin_name(route.plugin_command->plugin);
        std::string plugin_command(route.plugin_command->command);
        std::shared_ptr<Plugin> plugin = core.find_plugin(plugin_name);
        if (!plugin || !plugin->handle_command(plugin_command, request))
            respond_to_invoke(request, CommandReply::failure(command_not_found(plugin_command).text));
        return;
    }
    // Every other command goes to the application's handler; a missing handler or a false return
    // means not found.
    const InvokeHandler& handler = core.invoke_handler();
    if (!handler || !handler(request))
        respond_to_invoke(request, CommandReply::failure(command_not_found(command).text));
}

}  // namespace

void handle_bridge_call(ApplicationCore& core, BridgeCall call, BridgeResponder responder)
{
    // Refusals before any request exists answer with a default BridgeAnswer, not a command reply.
    auto drop = [&] { responder(BridgeAnswer{}); };
    if (call.method != "POST" || !call.invoke_key || !keys_match(*call.invoke_key, core.invoke_key()))
        return drop();
    auto command = command_from_uri(call.uri);
    if (!command)
        return drop();
    auto body = parse_body(call);
    if (!body)
        return drop();
    // The engine sets Origin itself; only exactly the local origin is local.
    CallerOrigin origin = call.origin == local_origin ? CallerOrigin::local_page : CallerOrigin::remote_page;

    ReplyChannel channel(*command, [responder](CommandReply reply) { responder(to_answer(reply)); });
    InvokeRequest request(*command, std::move(*body), call.window_label, core.handle(), std::move(channel));

    const auto& authority = core.context().access_authority;
    // Without an authority every command is refused.
    if (!authority) {
        respond_to_invoke(request, CommandReply::failure("Command " + *command + " not allowed by ACL"));
        return;
    }
    auto route = authority->admit_page_call(*command, call.window_label, origin);
    if (!route) {
        respond_to_invoke(request, CommandReply::failure(route.error().text));
        return;
    }
    // The one exception filter of the dispatch: a throwing command still answers once.
    const std::string where = "command " + *command;
    try {
        dispatch(core, *command, *route, request);
    } catch (const std::exception& exception) {
        // A standard exception's message goes to the page; anything else is reported locally and
        // the page gets only a generic text.
        respond_to_invoke(request, CommandReply::failure(exception.what()));
    } catch (...) {
        os::report_caught_exception(where);
        respond_to_invoke(request, CommandReply::failure("Command " + *command + " failed"));
    }
}

}  // namespace framework

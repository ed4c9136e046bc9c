#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/application_handle.hpp"
#include "framework/result.hpp"

namespace framework {

// The answer to one page call: success with a JSON value, or failure with a
// JSON value (in practice always a string holding the error text).
class CommandReply {
public:
    [[nodiscard]] static CommandReply success(nlohmann::json value = nullptr);
    [[nodiscard]] static CommandReply failure(std::string text);

    [[nodiscard]] bool is_success() const { return m_success; }
    [[nodiscard]] const nlohmann::json& value() const { return m_value; }

private:
    CommandReply(bool success, nlohmann::json value) : m_success(success), m_value(std::move(value)) { }
    bool m_success;
    nlohmann::json m_value;
};

// Answers one call exactly once. Movable, not copyable; send() may be called
// from any thread. A channel destroyed without an answer answers the failure
// "Command <name> was dropped without an answer", so no page promise hangs.
class ReplyChannel {
public:
    using Sink = std::function<void(CommandReply)>;

    ReplyChannel();
    ReplyChannel(std::string command, Sink sink);
    ReplyChannel(ReplyChannel&&) noexcept;
    ReplyChannel& operator=(ReplyChannel&&) noexcept;
    ReplyChannel(const ReplyChannel&) = delete;
    ReplyChannel& operator=(const ReplyChannel&) = delete;
    ~ReplyChannel();

    // Sends the reply; a second call, or a call on a moved-from channel, does nothing.
    void send(CommandReply reply);
    [[nodiscard]] bool is_answered() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

using InvokeBody = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

// One page call as the framework hands it to a plugin or to the command handler.
// Move-only: a command that answers later moves the whole request into its task.
class InvokeRequest {
public:
    InvokeRequest(std::string command, InvokeBody body, std::string window_label, ApplicationHandle app,
                  ReplyChannel reply);
    InvokeRequest(InvokeRequest&&) noexcept = default;
    InvokeRequest& operator=(InvokeRequest&&) noexcept = default;

    // The full command name as the page sent it, e.g. "open_url" or "plugin:app|version".
    [[nodiscard]] const std::string& command() const { return m_command; }
    [[nodiscard]] const InvokeBody& body() const { return m_body; }
    // The JSON arguments, or nullptr when the call carried raw bytes.
    [[nodiscard]] const nlohmann::json* json() const { return std::get_if<nlohmann::json>(&m_body); }
    [[nodiscard]] bool is_bytes_payload() const { return std::holds_alternative<std::vector<std::uint8_t>>(m_body); }
    [[nodiscard]] const std::string& window_label() const { return m_window_label; }
    [[nodiscard]] const ApplicationHandle& app() const { return m_app; }
    [[nodiscard]] ReplyChannel& reply_channel() { return m_reply; }

private:
    std::string m_command;
    InvokeBody m_body;
    std::string m_window_label;
    ApplicationHandle m_app;
    ReplyChannel m_reply;
};

// Sends the reply of a call; later replies to the same call are ignored.
void respond_to_invoke(ReplyChannel& channel, CommandReply reply);
void respond_to_invoke(InvokeRequest& request, CommandReply reply);

// Takes one argument of a call. On failure the error text is exactly
//   "invalid args `<key>` for command `<command>`: <detail>"
// with detail one of
//   "command <command> missing required key <key>"            (no such member, or no JSON object)
//   "command <command> expected a value for key <key> but the IPC call used a bytes payload"
//   "invalid type: <what was found>, expected <what was wanted>"   (e.g. "invalid type: null, expected a string")
[[nodiscard]] Result<std::string> take_command_arg_string(const InvokeRequest& request, std::string_view command,
                                                          std::string_view key);
[[nodiscard]] Result<std::int32_t> take_command_arg_i32(const InvokeRequest& request, std::string_view command,
                                                        std::string_view key);
[[nodiscard]] Result<std::uint32_t> take_command_arg_u32(const InvokeRequest& request, std::string_view command,
                                                         std::string_view key);
// The key "app": the ApplicationHandle that owns the calling web view. Never fails.
[[nodiscard]] ApplicationHandle take_command_arg_app(const InvokeRequest& request);

// take_command_arg<T>: the typed forms above under one name, e.g.
// take_command_arg<std::string>(request, "open_url", "url") or
// take_command_arg<ApplicationHandle>(request, "exit_app", "app").
template <class T>
[[nodiscard]] Result<T> take_command_arg(const InvokeRequest& request, std::string_view command, std::string_view key)
{
    if constexpr (std::is_same_v<T, std::string>)
        return take_command_arg_string(request, command, key);
    else if constexpr (std::is_same_v<T, std::int32_t>)
        return take_command_arg_i32(request, command, key);
    else if constexpr (std::is_same_v<T, std::uint32_t>)
        return take_command_arg_u32(request, command, key);
    else {
        static_assert(std::is_same_v<T, ApplicationHandle>, "no reader for this argument type");
        return take_command_arg_app(request);
    }
}

// The reader's description of a JSON value found where another type was expected,
// e.g. "null", "integer `5`", "floating point `1.5`", "boolean `true`", "string \"x\"", "sequence", "map".
[[nodiscard]] std::string describe_json_value(const nlohmann::json& value);

}  // namespace framework

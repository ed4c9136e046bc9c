/*
 * Builds page-call replies and a channel that delivers exactly one reply per call. ReplyChannel
 * keeps the command name, the sink and an atomic "answered" flag in one heap State that moves with
 * the channel. send() passes only the first reply to the sink, and move-assignment or destruction
 * sends a "dropped" failure if no reply went out. InvokeRequest bundles a call with its channel,
 * and respond_to_invoke forwards to send().
 */
#include "framework/command.hpp"

#include <atomic>

namespace framework {
namespace {

// The answer of a call whose channel goes away unanswered.
CommandReply dropped_reply(const std::string& command)
{
    // For "open_url" the text is "Command open_url was dropped without an answer".
    return CommandReply::failure("Command " + command + " was dropped without an answer");
}

}  // namespace

CommandReply CommandReply::success(nlohmann::json value)
{
    return CommandReply(true, std::move(value));
}

CommandReply CommandReply::failure(std::string text)
{
    return CommandReply(false, nlohmann::json(std::move(text)));
}

struct ReplyChannel::State {
    std::string command;
    Sink sink;
    std::atomic<bool> answered = false;
};

ReplyChannel::ReplyChannel(std::string command, Sink sink)
    : m_state(std::make_unique<State>())
{
    m_state->command = std::move(command);
    m_state->sink = std::move(sink);
}

ReplyChannel::ReplyChannel() = default;
ReplyChannel::ReplyChannel(ReplyChannel&&) noexcept = default;

ReplyChannel& ReplyChannel::operator=(ReplyChannel&& other) noexcept
{
    if (this == &other)
        return *this;
    // The call this channel held must still get its answer.
    if (m_state && !m_state->answered)
        send(dropped_reply(m_state->command));
    m_state = std::move(other.m_state);
    return *this;
}

ReplyChannel::~ReplyChannel()
{
    if (m_state && !m_state->answered)
        send(dropped_reply(m_state->command));
}

void ReplyChannel::send(CommandReply reply)
{
    // exchange(true) tests and sets in one step, so of two racing sends only one passes.
    if (!m_state || m_state->answered.exchange(true))
        return;
    // The flag is already set, so a call with an empty sink still counts as answered.
    if (m_state->sink)
        m_state->sink(std::move(reply));
}

bool ReplyChannel::is_answered() const
{
    // A moved-from channel counts as answered, so its destructor sends nothing.
    return !m_state || m_state->answered;
}

InvokeRequest::InvokeRequest(std::string command, InvokeBody body, std::string window_label, ApplicationHandle app,
                             ReplyChannel reply)
    : m_command(std::move(command))
    , m_body(std::move(body))
    , m_window_label(std::move(window_label))
    , m_app(std::move(app))
    , m_reply(std::move(reply))
{
}

void respond_to_invoke(ReplyChannel& channel, CommandReply reply)
{
    channel.send(std::move(reply));
}

void respond_to_invoke(InvokeRequest& request, CommandReply reply)
{
    request.reply_channel().send(std::move(reply));
}

}  // namespace framework

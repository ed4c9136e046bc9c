/*
 * Reads an HTTP response head line by line through any interim and followed-redirect responses,
 * keeping the Location and Content-Length seen since the latest status line. A status line starts
 * a fresh head and header lines update it. A blank line asks the caller for the status, and the
 * head is returned only when that response is final.
 */
#include "framework/updater/response_head.hpp"

#include <cstdint>

#include "framework/ascii_case.hpp"

namespace framework::updater {
namespace {

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<HttpResponseHead> ResponseHeadReader::read_line(std::string_view line,
                                                              const std::function<long()>& status_of_ended_head)
{
    // Each status line opens a new response, so what a previous redirect or interim head said must
    // not carry over.
    if (line.starts_with("HTTP/")) {
        m_has_location = false;
        m_head.content_length.reset();
        return std::nullopt;
    }
    if (trim(line).empty()) {
        const long status = status_of_ended_head();
        const bool is_informational = status >= 100 && status < 200;
        // A 3xx with a Location is taken as followed and skipped; e.g. a 302 without one is
        // returned as final with status 302.
        const bool is_followed_redirect = status >= 300 && status < 400 && m_has_location;
        if (is_informational || is_followed_redirect)
            return std::nullopt;
        m_head.status = status;
        m_is_complete = true;
        return m_head;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const std::string_view name = trim(line.substr(0, colon));
    const std::string_view value = trim(line.substr(colon + 1));
    // An empty Location is not followed: that response is the final one.
    if (equals_ignoring_ascii_case(name, "location"))
        m_has_location = m_has_location || !value.empty();
    else if (equals_ignoring_ascii_case(name, "content-length"))
        m_head.content_length = parse_content_length(value);
    return std::nullopt;
}

// Accepts an optional '+' and then digits only: "+42" gives 42, while "", "+" or "-1" give
// nothing. The check before each step rejects any value above UINT64_MAX.
std::optional<std::uint64_t> parse_content_length(std::string_view value)
{
    if (value.starts_with('+'))
        value.remove_prefix(1);
    if (value.empty())
        return std::nullopt;
    std::uint64_t number = 0;
    for (const char character : value) {
        if (character < '0' || character > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(character - '0');
        if (number > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        number = number * 10 + digit;
    }
    return number;
}

}  // namespace framework::updater

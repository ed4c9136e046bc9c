#include "framework/context.hpp"

#include <algorithm>
#include <charconv>

namespace framework {

Result<ParsedUrl> ParsedUrl::parse(std::string_view text)
{
    // The scheme ends at the first "://", so text without it, or starting with it, has no scheme.
    size_t separator = text.find("://");
    if (separator == std::string_view::npos || separator == 0)
        return make_error("relative URL without a base");
    ParsedUrl url;
    url.scheme = std::string(text.substr(0, separator));
    bool valid_scheme = std::all_of(url.scheme.begin(), url.scheme.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
               c == '.';
    });
    if (!valid_scheme)
        return make_error("invalid URL scheme");
    std::string_view rest = text.substr(separator + 3);
    size_t path_start = rest.find('/');
    std::string_view authority = rest.substr(0, path_start);
    url.path = path_start == std::string_view::npos ? "/" : std::string(rest.substr(path_start));
    // The port follows the last colon and must be only digits that fit 16 bits: "host:70000"
    // overflows from_chars and fails, and "host:" fails as empty.
    if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        std::string_view port_text = authority.substr(colon + 1);
        std::uint16_t port = 0;
        auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
        if (port_text.empty() || error != std::errc() || end != port_text.data() + port_text.size())
            return make_error("invalid port number");
        url.port = port;
        authority = authority.substr(0, colon);
    }
    if (authority.empty())
        return make_error("empty host");
    url.host = std::string(authority);
    return url;
}

}  // namespace framework

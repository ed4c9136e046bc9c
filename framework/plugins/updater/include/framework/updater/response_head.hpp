#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace framework::updater {

struct HttpResponseHead {
    long status = 0;
    // The announced length, read strictly; informative only.
    std::optional<std::uint64_t> content_length;
};

// Reads the heads of one request's responses as the HTTP library hands them
// over, one line at a time: a status line, header lines, and the blank line
// that ends the head. Interim answers (1xx) and redirects that will be
// followed are passed over; the final response's head is kept. The status
// code is the library's own reading of the status line, asked for when a head
// ends. Any bytes are read without failing.
class ResponseHeadReader {
public:
    // Reads one line, with or without its line ending. Gives the head when
    // the line ends the head of a final response, otherwise nothing.
    [[nodiscard]] std::optional<HttpResponseHead> read_line(std::string_view line,
                                                            const std::function<long()>& status_of_ended_head);

    [[nodiscard]] bool is_complete() const { return m_is_complete; }
    [[nodiscard]] const HttpResponseHead& head() const { return m_head; }

private:
    HttpResponseHead m_head;
    bool m_has_location = false;
    bool m_is_complete = false;
};

// "Content-Length" read as an unsigned 64-bit decimal: visible ASCII only, an
// optional leading "+", digits only, no overflow.
[[nodiscard]] std::optional<std::uint64_t> parse_content_length(std::string_view value);

}  // namespace framework::updater

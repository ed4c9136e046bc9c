// libFuzzer: the heads of an HTTP answer as a server may send them, through
// the reader that keeps the final response's status and Content-Length. The
// input is the answer's head lines; the status of each head is the number
// after the first blank of its status line, of any size (0 when there is none),
// as the HTTP library hands it over.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <framework/updater/http_client.hpp>
#include <framework/updater/response_head.hpp>

namespace {

long status_of(std::string_view status_line)
{
    const std::size_t blank = status_line.find(' ');
    if (blank == std::string_view::npos)
        return 0;
    const std::string_view digits = status_line.substr(blank + 1);
    long status = 0;
    (void)std::from_chars(digits.data(), digits.data() + digits.size(), status);
    return status;
}

// A length that was read is the value written without its "+" and leading zeros.
void check_content_length(std::string_view value)
{
    const auto length = framework::updater::parse_content_length(value);
    if (!length)
        return;
    std::string_view digits = value.substr(value.starts_with('+') ? 1 : 0);
    while (digits.size() > 1 && digits.front() == '0')
        digits.remove_prefix(1);
    if (std::to_string(*length) != digits)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view answer(reinterpret_cast<const char*>(data), size);
    framework::updater::ResponseHeadReader reader;
    long status = 0;
    int final_heads = 0;
    while (!answer.empty()) {
        const std::size_t end = answer.find('\n');
        const std::string_view line = answer.substr(0, end == std::string_view::npos ? answer.size() : end + 1);
        answer.remove_prefix(line.size());
        if (line.starts_with("HTTP/"))
            status = status_of(line);
        if (const std::size_t colon = line.find(':'); colon != std::string_view::npos)
            check_content_length(line.substr(colon + 1));
        const auto head = reader.read_line(line, [status] { return status; });
        if (!head)
            continue;
        ++final_heads;
        if (head->status != status || !reader.is_complete() || framework::updater::reason_phrase(head->status).empty())
            std::abort();
    }
    if (reader.is_complete() != (final_heads > 0))
        std::abort();
    return 0;
}

/*
 * Feeds ResponseHeadReader the header lines of a chain of HTTP responses, one line at a time, and
 * collects the heads it reports as final. Each line comes with a callback giving the status the
 * transfer library read, and each reported head must carry that status.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <framework/updater/response_head.hpp>

namespace {

using framework::updater::HttpResponseHead;
using framework::updater::ResponseHeadReader;

struct Response {
    long status;  // the library's reading of the status line
    std::vector<std::string> lines;
};

// Which heads of a chain of responses are final, and what they announce.
TEST(ResponseHead, InterimAnswersAndFollowedRedirectsArePassedOver)
{
    struct Case {
        const char* name;
        std::vector<Response> responses;
        std::vector<std::optional<std::uint64_t>> final_heads;  // the Content-Length of each head given
    };
    // Per the rows: a 1xx head and a redirect with a Location are skipped, while a redirect whose
    // Location is only blanks counts as final. Header names match in any case and "+0012" reads as
    // 12. A length with a space, a length of 2^64 (one past the largest std::uint64_t) and a line
    // with no colon are left unread. A bare "\n" also ends a head.
    const Case cases[] = {
        {"one answer", {{200, {"HTTP/1.1 200 OK\r\n", "Content-Length: 42\r\n", "\r\n"}}}, {42}},
        {"continue, then the answer",
         {{100, {"HTTP/1.1 100 Continue\r\n", "\r\n"}}, {204, {"HTTP/1.1 204 No Content\r\n", "\r\n"}}},
         {std::nullopt}},
        {"a redirect's length is not the answer's",
         {{302, {"HTTP/1.1 302 Found\r\n", "Location: /next\r\n", "Content-Length: 7\r\n", "\r\n"}},
          {200, {"HTTP/1.1 200 OK\r\n", "\r\n"}}},
         {std::nullopt}},
        {"a redirect without a location is final",
         {{301, {"HTTP/1.1 301 Moved\r\n", "Location: \t\r\n", "content-LENGTH: +0012\r\n", "\r\n"}}},
         {12}},
        {"lengths that are not read",
         {{200, {"HTTP/1.1 200 OK\r\n", "Content-Length: 1 2\r\n", "Content-Length: 18446744073709551616\r\n",
                 "no colon\r\n", "\n"}}},
         {std::nullopt}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ResponseHeadReader reader;
        std::vector<std::optional<std::uint64_t>> final_heads;
        for (const Response& response : row.responses) {
            for (const std::string& line : response.lines) {
                // Most lines give nothing; a head is given once per final response, holding its
                // status and its Content-Length if one was read.
                const auto head = reader.read_line(line, [&response] { return response.status; });
                if (!head)
                    continue;
                EXPECT_EQ(head->status, response.status);
                final_heads.push_back(head->content_length);
            }
        }
        EXPECT_EQ(final_heads, row.final_heads);
        // is_complete is true once a final head has been given and stays false after only interim
        // or followed heads.
        EXPECT_EQ(reader.is_complete(), !row.final_heads.empty());
    }
}

}  // namespace

/*
 * Covers small value helpers: semantic version parsing, printing and ordering; ASCII-only
 * case-insensitive comparison; the default pattern a URL must match to be opened; and the app
 * runtime's worker pool. Each test runs a table of inputs through one function and tags each
 * failure with its input. The version test also checks that each valid text prints back unchanged
 * and that build metadata does not affect ordering.
 */
#include <gtest/gtest.h>

#include <thread>

#include <framework/app_runtime.hpp>
#include <framework/ascii_case.hpp>
#include <framework/plugins/url_opener.hpp>
#include <framework/semantic_version.hpp>

namespace {

TEST(SemanticVersion, ParsesAndOrders)
{
    struct Row {
        const char* text;
        bool valid;
    };
    // The invalid rows are: a v prefix; only two parts; leading zeros in a numeric part or in a
    // numeric pre-release identifier; an empty pre-release or build identifier; and a twenty-digit
    // major part.
    const Row rows[] = {{"3.3.7", true},  {"0.0.0", true},       {"1.0.0-rc.1+build.5", true}, {"v3.3.7", false},
                        {"3.3", false},   {"03.3.7", false},     {"3.3.7-01", false},          {"3.3.7-", false},
                        {"", false},      {"3.3.7+b..1", false}, {"99999999999999999999.0.0", false}};
    for (const Row& row : rows) {
        auto version = framework::SemanticVersion::parse(row.text);
        EXPECT_EQ(bool(version), row.valid) << row.text;
        if (version) {
            // Round trip: a valid text must print back exactly as given.
            EXPECT_EQ(version->to_string(), row.text);
        }
    }
    // Each entry must compare below the next. Numeric identifiers compare as numbers (2 before
    // 11), numeric sorts before alphanumeric (alpha.1 before alpha.beta), fewer identifiers sort
    // first (alpha before alpha.1), and any pre-release sorts before its release.
    const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                               "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.1.0", "2.0.0"};
    for (std::size_t index = 1; index < std::size(ascending); ++index) {
        auto lower = framework::SemanticVersion::parse(ascending[index - 1]);
        auto higher = framework::SemanticVersion::parse(ascending[index]);
        ASSERT_TRUE(lower && higher);
        EXPECT_TRUE(lower->compare(*higher) < 0) << ascending[index - 1] << " < " << ascending[index];
    }
    // Build metadata after + is ignored when ordering, so +a and +b compare equal.
    EXPECT_TRUE(framework::SemanticVersion::parse("1.0.0+a")->compare(*framework::SemanticVersion::parse("1.0.0+b")) == 0);
}

TEST(AsciiCase, OnlyLettersMatchTheirOtherCase)
{
    struct Row {
        std::string_view left;
        std::string_view right;
        bool equal;
    };
    // Pairs such as @ and `, or [ and {, differ only in the 0x20 bit, just as letter cases do. A
    // fold that flipped that bit for any byte would wrongly match them. Bytes above 0x7F never
    // fold, and strings of different lengths never match.
    const Row rows[] = {
        {"Content-Length", "content-length", true}, {"LOCATION", "location", true}, {"aZ", "Az", true},
        {"\r", "-", false},   {"-", "\r", false},   {"@", "`", false},   {"[", "{", false},  {"^", "~", false},
        {"a\rb", "a-b", false}, {"\xC1", "\xE1", false}, {"\x80", "\xA0", false}, {"ab", "abc", false},
        {"", "", true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(framework::equals_ignoring_ascii_case(row.left, row.right), row.equal)
            << testing::PrintToString(std::string(row.left)) << " vs " << testing::PrintToString(std::string(row.right));
    }
    EXPECT_TRUE(framework::starts_with_ignoring_ascii_case("HTTPS://h/", "https://"));
    // The text is shorter than the prefix, so it cannot start with it.
    EXPECT_FALSE(framework::starts_with_ignoring_ascii_case("https:/", "https://"));
}

TEST(UrlOpener, DefaultPatternAsTheOpenerAppliesIt)
{
    struct Row {
        const char* url;
        bool allowed;
    };
    // By these rows, lowercase http or https with a host, mailto with an address, and tel are
    // allowed, including non-ASCII hosts and underscores. Rejected are: uppercase schemes, other
    // schemes, leading or inner spaces, line breaks, a host starting with a dot, the single-letter
    // host a, an empty mailto and bytes that are not valid UTF-8.
    const Row rows[] = {
        {"https://example.com", true}, {"http://a1", true},         {"mailto:someone@example.com", true},
        {"tel:12345", true},           {"https://例子.cn", true},    {"https://_x", true},
        {"http://", false},            {"https://a", false},        {"https://.example.com", false},
        {"HTTPS://example.com", false}, {"ftp://example.com", false}, {"file:///etc/passwd", false},
        {"javascript:alert(1)", false}, {" https://example.com", false}, {"https:// example.com", false},
        {"https://a\nb", false},       {"mailto:", false},          {"https://\xff\xfe", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(framework::plugins::matches_default_open_pattern(row.url), row.allowed) << row.url;
}

TEST(AppRuntime, RunsTasksOffTheCallingThreadAndKeepsTheirFailures)
{
    auto caller = std::this_thread::get_id();
    // block_on_app_runtime returns the task's result, so the worker's thread id comes back for
    // comparison.
    auto worker = framework::block_on_app_runtime([] { return std::this_thread::get_id(); });
    EXPECT_TRUE(worker != caller);
    // An exception thrown in the task is stored in the returned future and rethrown by get().
    auto failing = framework::spawn_on_app_runtime([]() -> int { throw std::runtime_error("task failed"); });
    EXPECT_THROW(failing.get(), std::runtime_error);
    // Nested blocking from a worker runs in place instead of waiting on the pool.
    int nested = framework::block_on_app_runtime([] { return framework::block_on_app_runtime([] { return 7; }); });
    EXPECT_EQ(nested, 7);
}

}  // namespace

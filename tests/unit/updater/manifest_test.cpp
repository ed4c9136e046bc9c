/*
 * Checks UpdateManifest::read and choose_package. Valid bodies must give the canonical version,
 * and each invalid one must give its exact text under the invalid_manifest failure. Text that is
 * not JSON must be reported as a separate not_json failure. For valid manifests, the platform keys
 * are tried in order to choose the package URL, and the error text lists the keys when none
 * matches.
 */
#include <gtest/gtest.h>

#include "framework/updater/manifest.hpp"

using framework::updater::UpdateManifest;

namespace {

// error is nullptr for a valid body, and version then holds the canonical text expected after
// parsing.
struct ManifestCase {
    const char* name;
    const char* body;
    const char* error;    // nullptr: valid
    const char* version;  // canonical version when valid
};

TEST(Manifest, FormsAndTheirTexts)
{
    // A lowercase leading "v" is accepted and dropped from the canonical version, while "V" fails.
    // "name" stands in for "version", but the two together count as a duplicate. Unknown members
    // are ignored even when repeated. A flat manifest needs an absolute url and a signature.
    // pub_date needs both a date and a time and must be a real day. Each platform entry needs its
    // own url and signature, and a repeated member inside it is rejected.
    const ManifestCase cases[] = {
        {"flat", R"({"version":"v3.4.0","url":"https://h/p.exe","signature":"sig"})", nullptr, "3.4.0"},
        {"name instead of version", R"({"name":"3.4.0","url":"https://h/p","signature":"s"})", nullptr, "3.4.0"},
        {"name and version", R"({"name":"3.4.0","version":"3.4.0","url":"https://h/p","signature":"s"})",
         "duplicate field `version`", nullptr},
        {"version twice", R"({"version":"3.4.0","version":"3.4.1","url":"https://h/p","signature":"s"})",
         "duplicate field `version`", nullptr},
        {"unknown members twice", R"({"x":1,"x":2,"version":"3.4.0","url":"https://h/p","signature":"s"})",
         nullptr, "3.4.0"},
        {"no version", R"({"url":"https://h/p","signature":"s"})", "missing field `version`", nullptr},
        {"capital V", R"({"version":"V3.4.0","url":"https://h/p","signature":"s"})",
         "invalid major version number: \"V3\"", nullptr},
        {"two parts", R"({"version":"3.4","url":"https://h/p","signature":"s"})",
         "unexpected end of input while parsing version: \"3.4\"", nullptr},
        {"version not text", R"({"version":3,"url":"https://h/p","signature":"s"})",
         "invalid type: integer `3`, expected a string", nullptr},
        {"flat without url", R"({"version":"3.4.0","signature":"s"})",
         "the `url` field was not set on the updater response", nullptr},
        {"flat without signature", R"({"version":"3.4.0","url":"https://h/p"})",
         "the `signature` field was not set on the updater response", nullptr},
        {"relative url", R"({"version":"3.4.0","url":"p.exe","signature":"s"})", "relative URL without a base", nullptr},
        {"date with time", R"({"version":"3.4.0","pub_date":"2025-01-02T03:04:05Z","url":"https://h/p","signature":"s"})",
         nullptr, "3.4.0"},
        {"date with offset and fraction",
         R"({"version":"3.4.0","pub_date":"2025-01-02T03:04:05.123+08:00","url":"https://h/p","signature":"s"})",
         nullptr, "3.4.0"},
        {"date without time", R"({"version":"3.4.0","pub_date":"2025-01-02","url":"https://h/p","signature":"s"})",
         "invalid value for `pub_date`: a character literal was not valid (date and time separator)", nullptr},
        {"date before form", R"({"version":"3.4.0","pub_date":"2025-02-30T00:00:00Z"})",
         "invalid value for `pub_date`: the 'day' component is out of range", nullptr},
        {"platform entry", R"({"version":"3.4.0","platforms":{"windows-x86_64":{"url":"https://h/a","signature":"a"}}})",
         nullptr, "3.4.0"},
        {"platform without signature", R"({"version":"3.4.0","platforms":{"windows-x86_64":{"url":"https://h/a"}}})",
         "missing field `signature`", nullptr},
        {"platform without url", R"({"version":"3.4.0","platforms":{"linux-x86_64":{"signature":"a"}}})",
         "missing field `url`", nullptr},
        {"platform url twice",
         R"({"version":"3.4.0","platforms":{"x":{"url":"https://h/a","url":"https://h/b","signature":"a"}}})",
         "duplicate field `url`", nullptr},
        {"not an object", R"([1,2])", "invalid type: sequence, expected struct UpdateManifest", nullptr},
    };
    // Every row with an error text must fail as invalid_manifest, which callers can tell apart
    // from the not_json failure tested next.
    for (const auto& row : cases) {
        const auto manifest = UpdateManifest::read(row.body);
        if (row.error) {
            ASSERT_FALSE(manifest) << row.name;
            EXPECT_EQ(manifest.error().failure, UpdateManifest::Failure::invalid_manifest) << row.name;
            EXPECT_EQ(manifest.error().text, row.error) << row.name;
            continue;
        }
        ASSERT_TRUE(manifest) << row.name << ": " << manifest.error().text;
        EXPECT_EQ(manifest->version.to_string(), row.version) << row.name;
    }
}

TEST(Manifest, TextThatIsNotJsonIsADecodingFailure)
{
    // Markup, empty text, a cut-off object and a lone byte that is not valid text all fail before
    // any field is read.
    for (const char* body : {"<html>not json</html>", "", "{\"version\":", "\xff"}) {
        const auto manifest = UpdateManifest::read(body);
        ASSERT_FALSE(manifest) << body;
        EXPECT_EQ(manifest.error().failure, UpdateManifest::Failure::not_json) << body;
    }
}

TEST(Manifest, PlatformKeysChooseThePackage)
{
    // The keys run from the most specific to the least, in the same order platform_keys produces.
    const std::vector<std::string> windows_keys{"windows-x86_64-nsis", "windows-x86_64"};
    struct Case {
        const char* body;
        const char* url;    // nullptr: no key found
    } cases[] = {
        {R"({"version":"3.4.0","platforms":{"windows-x86_64":{"url":"https://h/plain","signature":"s"}}})",
         "https://h/plain"},
        {R"({"version":"3.4.0","platforms":{"windows-x86_64":{"url":"https://h/plain","signature":"s"},
             "windows-x86_64-nsis":{"url":"https://h/nsis","signature":"s"}}})",
         "https://h/nsis"},
        {R"({"version":"3.4.0","url":"https://h/top","signature":"s",
             "platforms":{"windows-x86_64":{"url":"https://h/plain","signature":"s"}}})",
         "https://h/plain"},
        {R"({"version":"3.4.0","url":"https://h/top","signature":"s"})", "https://h/top"},
        {R"({"version":"3.4.0","platforms":{"windows-aarch64":{"url":"https://h/arm","signature":"s"}}})", nullptr},
    };
    // The first key found in platforms wins, so the nsis entry is chosen even though it is written
    // second in the body. A platforms entry is chosen over the top-level url, and the top-level
    // url is used only when there is no platforms object. A body whose platforms match no key
    // fails with a text that lists every key tried.
    for (const auto& row : cases) {
        const auto manifest = UpdateManifest::read(row.body);
        ASSERT_TRUE(manifest) << row.body;
        const auto package = manifest->choose_package(windows_keys);
        if (!row.url) {
            ASSERT_FALSE(package);
            EXPECT_EQ(package.error().text, "None of the fallback platforms `[\"windows-x86_64-nsis\", "
                                            "\"windows-x86_64\"]` were found in the response `platforms` object");
            continue;
        }
        ASSERT_TRUE(package) << row.body;
        EXPECT_EQ(package->url, row.url);
    }
}

}  // namespace

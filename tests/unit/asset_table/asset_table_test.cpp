/*
 * Tests the embedded asset table: mapping request paths to keys, serving with fallbacks to the
 * page, exact-key decompression, handling of corrupt streams, content types and CSP hash sources.
 * Most tests build the fixture table with make_fixture_asset_table and compare the bytes it
 * decompresses with the plain files under FIXTURE_DIST, read by read_fixture. DamagedTable and
 * stored_stream copy the fixture's file entries with one compressed stream swapped out, to check
 * how damage is reported. The last two tests check the table built for the program itself.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <framework/asset_table.hpp>

#include "lib/embedded_assets.hpp"

// Each call builds a fresh table over the fixture's compressed files, and the tests call it again
// rather than sharing one.
framework::EmbeddedAssetTable make_fixture_asset_table();

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes read_fixture(std::string_view key)
{
    // The key is appended as it is, so "/favicon.png" names a file inside the fixture directory.
    std::ifstream in(std::string(FIXTURE_DIST) + std::string(key), std::ios::binary);
    // A file that cannot be opened records a failure and yields empty bytes, so the comparison
    // that follows fails as well.
    EXPECT_TRUE(in) << key;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "" and "/" become "/index.html", a missing leading slash is added, and only one trailing slash
// is dropped: "/assets//" gives "/assets/", and "//" gives "/" rather than the page. Nothing is
// percent-decoded and ".." is not resolved.
TEST(AssetKeyForRequestPath, NormalisesOneTrailingAndOneLeadingSlash)
{
    struct Case {
        std::string_view path;
        std::string_view key;
    };
    const Case cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/index.html", "/index.html"},
        {"index.html", "/index.html"},
        {"/assets/", "/assets"},
        {"/assets//", "/assets/"},
        {"//", "/"},
        {"/../etc/passwd", "/../etc/passwd"},
        {"/a%2Fb", "/a%2Fb"},
    };
    for (const Case& row : cases)
        EXPECT_EQ(framework::asset_key_for_request_path(row.path), row.key) << "path \"" << row.path << '"';
}

// The cases show the lookup order: the key, then key + ".html", then key + "/index.html", then
// "/index.html". Paths are neither decoded nor resolved, so a hostile or odd path misses every key
// and gets the page.
TEST(EmbeddedAssetTable, ServesWithFallbacksAndContentTypes)
{
    struct Case {
        std::string_view path;
        std::string_view served_key;
        std::string_view mime_type;
    };
    const Case cases[] = {
        {"/", "/index.html", "text/html"},
        {"", "/index.html", "text/html"},
        {"/index.html", "/index.html", "text/html"},
        {"/index", "/index.html", "text/html"},
        {"/favicon.png", "/favicon.png", "image/png"},
        {"/assets/index-Fx7.js", "/assets/index-Fx7.js", "text/javascript"},
        {"/assets/index-Fx7.css", "/assets/index-Fx7.css", "text/css"},
        {"/about", "/about.html", "text/html"},      // key + ".html"
        {"/guide", "/guide/index.html", "text/html"},  // key + "/index.html"
        {"/guide/", "/guide/index.html", "text/html"},
        {"/assets", "/index.html", "text/html"},  // a folder without a page of its own
        {"/assets/", "/index.html", "text/html"},
        {"/no/such/file.js", "/index.html", "text/html"},
        // Keys match byte for byte.
        {"/FAVICON.PNG", "/index.html", "text/html"},
        {"/Index.html", "/index.html", "text/html"},
        {"/assets/index-fx7.js", "/index.html", "text/html"},
        // Hostile paths only ever select a table entry or the page.
        {"/../index.html", "/index.html", "text/html"},
        {"/../../../../etc/passwd", "/index.html", "text/html"},
        {"/assets/../favicon.png", "/index.html", "text/html"},
        {"/favicon%2Epng", "/index.html", "text/html"},
        {"%2F..%2F..%2Fetc%2Fpasswd", "/index.html", "text/html"},
        {std::string_view("/favicon.png\0.js", 16), "/index.html", "text/html"},
        {std::string_view("\0", 1), "/index.html", "text/html"},
        {"\\..\\..\\windows", "/index.html", "text/html"},
        {"/favicon.png?x=1", "/index.html", "text/html"},
    };
    const framework::EmbeddedAssetTable table = make_fixture_asset_table();
    for (const Case& row : cases) {
        // The served bytes are compared with the plain fixture file, which shows they are
        // decompressed.
        framework::ServedAsset served = table.serve(row.path);
        EXPECT_EQ(served.mime_type, row.mime_type) << "path \"" << row.path << '"';
        EXPECT_EQ(served.bytes, read_fixture(row.served_key)) << "path \"" << row.path << '"';
    }
}

TEST(EmbeddedAssetTable, AnswersAVeryLongPathWithThePage)
{
    const framework::EmbeddedAssetTable table = make_fixture_asset_table();
    // The path is a slash followed by 1 << 20 = 1048576 'a' characters.
    framework::ServedAsset served = table.serve("/" + std::string(1 << 20, 'a'));
    EXPECT_EQ(served.mime_type, "text/html");
    EXPECT_EQ(served.bytes, read_fixture("/index.html"));
}

// get applies no normalisation or fallback: a key without its leading slash, with a trailing
// slash, or empty gives nullopt.
TEST(EmbeddedAssetTable, GetDecompressesExactKeysOnly)
{
    const framework::EmbeddedAssetTable table = make_fixture_asset_table();
    EXPECT_EQ(table.get("/favicon.png"), read_fixture("/favicon.png"));
    EXPECT_EQ(table.get("favicon.png"), std::nullopt);
    EXPECT_EQ(table.get("/favicon.png/"), std::nullopt);
    EXPECT_EQ(table.get(""), std::nullopt);
}

// A table over the fixture's streams where the stream of `damaged_key` is
// replaced by `damaged`.
struct DamagedTable {
    std::vector<framework::EmbeddedAsset> files;
    framework::EmbeddedAssetTable table;

    DamagedTable(std::string_view damaged_key, std::span<const std::uint8_t> damaged)
        : files(make_files(damaged_key, damaged))
        , table(files, {}, {})
    {
    }

    static std::vector<framework::EmbeddedAsset> make_files(std::string_view damaged_key,
                                                            std::span<const std::uint8_t> damaged)
    {
        std::span<const framework::EmbeddedAsset> original = make_fixture_asset_table().files();
        std::vector<framework::EmbeddedAsset> files(original.begin(), original.end());
        for (framework::EmbeddedAsset& file : files) {
            // stored is a span, so the damaged bytes are not copied and must outlive this object.
            // Each test keeps them alive in a local variable.
            if (file.key == damaged_key)
                file.stored = damaged;
        }
        return files;
    }
};

// Returns the compressed stream of a fixture key, or records a failure and returns an empty span
// when no entry has that key.
std::span<const std::uint8_t> stored_stream(std::string_view key)
{
    for (const framework::EmbeddedAsset& file : make_fixture_asset_table().files()) {
        if (file.key == key)
            return file.stored;
    }
    ADD_FAILURE() << "no stream for " << key;
    return {};
}

TEST(EmbeddedAssetTable, ACorruptStreamCountsAsMissingAndIsReported)
{
    std::span<const std::uint8_t> favicon = stored_stream("/favicon.png");
    // Keeps the four-byte cut below within the stream and leaves part of it in place.
    ASSERT_GT(favicon.size(), 8u);
    Bytes truncated(favicon.begin(), favicon.end() - 4);
    Bytes trailing_bytes(favicon.begin(), favicon.end());
    trailing_bytes.push_back(0);
    Bytes garbage(favicon.size(), 0xff);
    // Four damages: the last four bytes removed, a zero byte appended, the same length of 0xff,
    // and nothing at all.
    const std::pair<std::string_view, Bytes> damages[] = {
        {"truncated", truncated}, {"followed by a stray byte", trailing_bytes}, {"garbage", garbage}, {"empty", {}}};
    for (const auto& [name, damaged] : damages) {
        DamagedTable damaged_table("/favicon.png", damaged);
        testing::internal::CaptureStderr();
        EXPECT_EQ(damaged_table.table.get("/favicon.png"), std::nullopt) << name;
        // Each damaged read prints exactly one line to stderr.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "embedded asset /favicon.png: its stored stream does not decompress; the build is damaged\n")
            << name;
        // serve then treats the damaged file as missing and falls back to the page.
        framework::ServedAsset served = damaged_table.table.serve("/favicon.png");
        EXPECT_EQ(served.mime_type, "text/html") << name;
        EXPECT_EQ(served.bytes, read_fixture("/index.html")) << name;
    }
}

TEST(EmbeddedAssetTable, WithoutAReadablePageAnswersAnEmptyPage)
{
    Bytes garbage(64, 0xff);
    DamagedTable damaged_table("/index.html", garbage);
    // If the page itself does not decompress, serve still answers text/html, with an empty body.
    framework::ServedAsset served = damaged_table.table.serve("/nowhere");
    EXPECT_EQ(served.mime_type, "text/html");
    EXPECT_TRUE(served.bytes.empty());
}

TEST(AssetMimeType, FollowsTheDataForPngAndTheExtensionOtherwise)
{
    const Bytes png_signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0};
    const Bytes text = {'x'};
    struct Case {
        std::string_view key;
        const Bytes& bytes;
        std::string_view mime_type;
    };
    // A PNG signature at the start of the data decides the type even with no extension. Otherwise
    // the extension decides, compared case sensitively, so "/INDEX.HTML" gets
    // application/octet-stream.
    const Case cases[] = {
        {"/favicon.png", png_signature, "image/png"},
        {"/image-without-extension", png_signature, "image/png"},
        {"/index.html", text, "text/html"},
        {"/assets/index-1.js", text, "text/javascript"},
        {"/assets/index-1.css", text, "text/css"},
        {"/logo.svg", text, "image/svg+xml"},
        {"/data.bin", text, "application/octet-stream"},
        {"/INDEX.HTML", text, "application/octet-stream"},
    };
    for (const Case& row : cases)
        EXPECT_EQ(framework::asset_mime_type(row.key, row.bytes), row.mime_type) << row.key;
}

TEST(EmbeddedAssetTable, PageHashSourcesFollowTheGlobalList)
{
    static constexpr framework::CspHashSource global[] = {{framework::CspHashSource::Kind::script, "'sha256-g'"}};
    static constexpr framework::CspHashSource about[] = {{framework::CspHashSource::Kind::style, "'sha256-a'"}};
    static constexpr framework::PageHashSources pages[] = {{"/about.html", about}};
    // The table gets one global script hash and one style hash for "/about.html" only.
    const framework::EmbeddedAssetTable table(make_fixture_asset_table().files(), global, pages);

    std::vector<framework::CspHashSource> for_about = table.hash_sources_for_page("/about.html");
    // Global sources come first, then the page's own. A page missing from the list, like
    // "/index.html", gets only the global one.
    ASSERT_EQ(for_about.size(), 2u);
    EXPECT_EQ(for_about[0].text, "'sha256-g'");
    EXPECT_EQ(for_about[1].text, "'sha256-a'");
    EXPECT_EQ(for_about[1].kind, framework::CspHashSource::Kind::style);
    EXPECT_EQ(table.hash_sources_for_page("/index.html").size(), 1u);
}

// Builds a CSP hash source "'sha256-<base64>'". The 32-byte digest needs 4 × ((32 + 2) / 3) = 44
// Base64 characters plus the NUL that EVP_EncodeBlock writes, so the text is 8 + 44 + 1 = 53
// characters.
std::string sha256_hash_source(const Bytes& plain)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(plain.data(), plain.size(), digest);
    unsigned char base64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<const char*>(base64)) + "'";
}

// The table of this build: the files of the page build.
TEST(EmbeddedAssets, HoldThePageItsScriptStyleSheetAndIcon)
{
    const framework::EmbeddedAssetTable table = make_embedded_asset_table();
    std::vector<std::string_view> keys;
    for (const framework::EmbeddedAsset& file : table.files())
        keys.push_back(file.key);
    // Keys of the program's table are sorted, and there is exactly one page, one favicon, and one
    // script and one style sheet under /assets/.
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    auto count_keys = [&](auto predicate) { return std::count_if(keys.begin(), keys.end(), predicate); };
    EXPECT_EQ(count_keys([](std::string_view key) { return key == "/index.html"; }), 1);
    EXPECT_EQ(count_keys([](std::string_view key) { return key == "/favicon.png"; }), 1);
    EXPECT_EQ(count_keys([](std::string_view key) { return key.starts_with("/assets/") && key.ends_with(".js"); }), 1);
    EXPECT_EQ(count_keys([](std::string_view key) { return key.starts_with("/assets/") && key.ends_with(".css"); }), 1);
    // Every listed key must decompress.
    for (std::string_view key : keys)
        EXPECT_TRUE(table.get(key).has_value()) << key;
    EXPECT_EQ(table.serve("/").mime_type, "text/html");
}

TEST(EmbeddedAssets, GlobalHashIsTheSha256OfTheDecompressedScript)
{
    const framework::EmbeddedAssetTable table = make_embedded_asset_table();
    auto script = std::find_if(table.files().begin(), table.files().end(),
                               [](const framework::EmbeddedAsset& file) { return file.key.ends_with(".js"); });
    ASSERT_NE(script, table.files().end());
    std::optional<Bytes> plain = table.get(script->key);
    ASSERT_TRUE(plain);

    ASSERT_EQ(table.global_hash_sources().size(), 1u);
    const framework::CspHashSource& source = table.global_hash_sources()[0];
    EXPECT_EQ(source.kind, framework::CspHashSource::Kind::script);
    // 53 is the length worked out in sha256_hash_source.
    EXPECT_EQ(source.text.size(), 53u);
    EXPECT_EQ(source.text, sha256_hash_source(*plain));
    // The page hash map is empty: the page gets the global list only.
    std::vector<framework::CspHashSource> for_page = table.hash_sources_for_page("/index.html");
    ASSERT_EQ(for_page.size(), 1u);
    EXPECT_EQ(for_page[0].text, source.text);
}

}  // namespace

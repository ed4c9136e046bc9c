/*
 * Serves files embedded in the program, each stored as a Brotli stream in a table sorted by key.
 * find looks a key up by binary search, get decompresses the hit, and serve tries the request's
 * key, then the key with .html, then as a directory index, then the page, picking a MIME type from
 * the bytes or the name. A page's CSP hash sources are the global ones plus any listed under that
 * page's key, found the same way.
 */
#include "framework/asset_table.hpp"

#include <algorithm>
#include <cassert>
#include <memory>

#include <brotli/decode.h>

#include "framework/os/failure_report.hpp"

namespace framework {
namespace {

struct BrotliDecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using BrotliDecoder = std::unique_ptr<BrotliDecoderState, BrotliDecoderDeleter>;

constexpr std::string_view page_key = "/index.html";

// Decodes one complete Brotli stream; nothing when it is damaged, cut short
// or followed by stray bytes.
std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> stored)
{
    // Null allocation functions and opaque pointer select Brotli's default allocator.
    BrotliDecoder decoder{BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)};
    if (!decoder)
        return std::nullopt;

    std::vector<std::uint8_t> plain;
    // The stored size is the first guess for the output; when full, capacity doubles, with 256 as
    // a floor so an empty start still grows.
    plain.reserve(stored.size());
    const std::uint8_t* next_in = stored.data();
    std::size_t available_in = stored.size();
    for (;;) {
        if (plain.size() == plain.capacity())
            plain.reserve(std::max<std::size_t>(plain.capacity() * 2, 256));
        std::size_t used = plain.size();
        // The vector is widened to its whole capacity so the decoder writes straight into it; the
        // unwritten tail is cut off after the call, leaving size equal to the bytes produced.
        plain.resize(plain.capacity());
        std::uint8_t* next_out = plain.data() + used;
        std::size_t available_out = plain.size() - used;
        BrotliDecoderResult result =
            BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        plain.resize(plain.size() - available_out);
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            // Input left over after the stream's end means trailing bytes, and the whole result is
            // refused rather than the rest ignored.
            if (available_in != 0)
                return std::nullopt;
            return plain;
        }
        if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT)
            return std::nullopt;  // an error, or the stream ends before its last block
    }
}

bool is_png(std::span<const std::uint8_t> bytes)
{
    static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // Only the first eight bytes are compared, so any bytes with this start count, whatever their
    // key.
    return bytes.size() >= sizeof signature && std::equal(std::begin(signature), std::end(signature), bytes.begin());
}

// Sorting by key is the order that find and hash_sources_for_page rely on for their binary
// searches.
bool is_sorted_by_key(auto entries)
{
    return std::is_sorted(entries.begin(), entries.end(), [](const auto& left, const auto& right) { return left.key < right.key; });
}

}  // namespace

EmbeddedAssetTable::EmbeddedAssetTable(std::span<const EmbeddedAsset> files,
                                       std::span<const CspHashSource> global_hash_sources,
                                       std::span<const PageHashSources> page_hash_sources)
    : m_files(files)
    , m_global_hash_sources(global_hash_sources)
    , m_page_hash_sources(page_hash_sources)
{
    // With NDEBUG these checks compile away, and an unsorted table would then make lookups miss.
    assert(is_sorted_by_key(files) && "embedded files must be sorted by key");
    assert(is_sorted_by_key(page_hash_sources) && "page hash sources must be sorted by key");
}

const EmbeddedAsset* EmbeddedAssetTable::find(std::string_view key) const
{
    auto found = std::lower_bound(m_files.begin(), m_files.end(), key,
                                  [](const EmbeddedAsset& file, std::string_view wanted) { return file.key < wanted; });
    // lower_bound returns the first key not less than the wanted one, so equality is checked: with
    // keys "/a" and "/c", asking for "/b" lands on "/c" and yields null.
    if (found == m_files.end() || found->key != key)
        return nullptr;
    return &*found;
}

std::optional<std::vector<std::uint8_t>> EmbeddedAssetTable::get(std::string_view key) const
{
    const EmbeddedAsset* file = find(key);
    if (!file)
        return std::nullopt;
    // The stream is decompressed anew on every call; no result is cached.
    auto plain = decompress(file->stored);
    // The streams are made and checked at build time: one that does not
    // decompress now means a damaged build, which must not pass unnoticed.
    if (!plain)
        os::report_failure("embedded asset " + std::string(key), "its stored stream does not decompress; the build is damaged");
    // A damaged stream is reported and still returned as absent, so serve moves on to its next
    // candidate.
    return plain;
}

ServedAsset EmbeddedAssetTable::serve(std::string_view request_path) const
{
    std::string key = asset_key_for_request_path(request_path);
    // Example: "/about" tries "/about", "/about.html", "/about/index.html" and finally
    // "/index.html", so a path with no asset still gets the page.
    const std::string candidates[] = {key, key + ".html", key + "/index.html", std::string(page_key)};
    for (const std::string& candidate : candidates) {
        std::optional<std::vector<std::uint8_t>> bytes = get(candidate);
        if (!bytes)
            continue;
        // The type comes from the candidate that matched, not the request, so "/about" served from
        // "/about.html" is text/html.
        std::string mime_type(asset_mime_type(candidate, *bytes));
        return ServedAsset{std::move(*bytes), std::move(mime_type)};
    }
    // When even the page is missing, an empty body is served as text/html rather than an error.
    return ServedAsset{{}, "text/html"};
}

std::vector<CspHashSource> EmbeddedAssetTable::hash_sources_for_page(std::string_view key) const
{
    // Global sources come first and the page's are appended after them; duplicates are kept.
    std::vector<CspHashSource> sources(m_global_hash_sources.begin(), m_global_hash_sources.end());
    auto page = std::lower_bound(m_page_hash_sources.begin(), m_page_hash_sources.end(), key,
                                 [](const PageHashSources& entry, std::string_view wanted) { return entry.key < wanted; });
    if (page != m_page_hash_sources.end() && page->key == key)
        sources.insert(sources.end(), page->sources.begin(), page->sources.end());
    return sources;
}

std::string_view asset_mime_type(std::string_view key, std::span<const std::uint8_t> bytes)
{
    // Content is checked before the name, so these bytes are image/png under any extension.
    if (is_png(bytes))
        return "image/png";
    static constexpr std::pair<std::string_view, std::string_view> by_extension[] = {
        {".html", "text/html"},       {".js", "text/javascript"}, {".mjs", "text/javascript"},
        {".css", "text/css"},         {".png", "image/png"},      {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},     {".json", "application/json"}, {".woff2", "font/woff2"},
        {".txt", "text/plain"},
    };
    // Suffixes match case-sensitively in table order: "/LOGO.SVG" falls through to
    // application/octet-stream.
    for (const auto& [extension, mime_type] : by_extension) {
        if (key.ends_with(extension))
            return mime_type;
    }
    return "application/octet-stream";
}

}  // namespace framework

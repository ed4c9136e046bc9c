#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

// One embedded file: its key (path below the page folder with a leading "/")
// and one complete Brotli stream of its bytes, both constant data.
struct EmbeddedAsset {
    std::string_view key;
    std::span<const std::uint8_t> stored;
};

// A content security policy hash source such as "'sha256-…'".
struct CspHashSource {
    enum class Kind { script, style };
    Kind kind;
    std::string_view text;
};

// The hash sources of the inline scripts of one HTML file.
struct PageHashSources {
    std::string_view key;
    std::span<const CspHashSource> sources;
};

struct ServedAsset {
    std::vector<std::uint8_t> bytes;
    std::string mime_type;
};

// The page's files, compressed at build time and kept as constant data.
// The table only refers to that data: it is cheap to copy and move and may
// be read from any thread at the same time. Lookups match keys exactly,
// byte for byte, and decompress the stored stream anew on every call.
class EmbeddedAssetTable {
public:
    // `files` and `page_hash_sources` must be sorted by key (the generator
    // writes them so); all three must outlive the table.
    EmbeddedAssetTable(std::span<const EmbeddedAsset> files, std::span<const CspHashSource> global_hash_sources,
                       std::span<const PageHashSources> page_hash_sources);

    // The plain bytes of the file with exactly this key; nothing when there
    // is no such file or its stream does not decompress (a damaged build,
    // reported on stderr).
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

    // Answers a request of the local page origin: the file for the path, else
    // the path with ".html", else with "/index.html", else "/index.html".
    // Never touches the file system; with "/index.html" in the table every
    // path is answered. A table without a page answers an empty
    // "text/html" body.
    [[nodiscard]] ServedAsset serve(std::string_view request_path) const;

    [[nodiscard]] std::span<const EmbeddedAsset> files() const { return m_files; }
    [[nodiscard]] std::span<const CspHashSource> global_hash_sources() const { return m_global_hash_sources; }

    // The global hash sources followed by those of the HTML file `key`.
    [[nodiscard]] std::vector<CspHashSource> hash_sources_for_page(std::string_view key) const;

private:
    [[nodiscard]] const EmbeddedAsset* find(std::string_view key) const;

    std::span<const EmbeddedAsset> m_files;
    std::span<const CspHashSource> m_global_hash_sources;
    std::span<const PageHashSources> m_page_hash_sources;
};

// The key first looked up for a request path: one trailing "/" removed, an
// empty path taken as "index.html", and exactly one leading "/". The path is
// used as given (no decoding, no ".." resolution): it only ever selects a
// table entry, so nothing in it can reach outside the table.
[[nodiscard]] std::string asset_key_for_request_path(std::string_view request_path);

// The content type of an embedded file: "image/png" for PNG data, otherwise
// by the extension of its key; "application/octet-stream" when unknown.
[[nodiscard]] std::string_view asset_mime_type(std::string_view key, std::span<const std::uint8_t> bytes);

}  // namespace framework

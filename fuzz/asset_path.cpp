// libFuzzer: a request path of the local page origin into the asset table's
// answer, on the table of the asset tests' small page. Whatever the path, the
// answer is one of the table's files with its content type.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <framework/asset_table.hpp>

framework::EmbeddedAssetTable make_fixture_asset_table();

namespace {

std::vector<framework::ServedAsset> every_file(const framework::EmbeddedAssetTable& table)
{
    std::vector<framework::ServedAsset> files;
    for (const framework::EmbeddedAsset& file : table.files()) {
        auto bytes = table.get(file.key);
        if (!bytes)
            std::abort();
        std::string mime_type(framework::asset_mime_type(file.key, *bytes));
        files.push_back({std::move(*bytes), std::move(mime_type)});
    }
    return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const framework::EmbeddedAssetTable table = make_fixture_asset_table();
    static const std::vector<framework::ServedAsset> files = every_file(table);
    const std::string_view path(reinterpret_cast<const char*>(data), size);

    if (!framework::asset_key_for_request_path(path).starts_with('/'))
        std::abort();
    const framework::ServedAsset answer = table.serve(path);
    const bool is_a_file = std::any_of(files.begin(), files.end(), [&answer](const framework::ServedAsset& file) {
        return file.bytes == answer.bytes && file.mime_type == answer.mime_type;
    });
    if (!is_a_file)
        std::abort();
    return 0;
}

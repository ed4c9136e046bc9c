/*
 * Reads whole files as bytes, and writes a file only when its content changes, replacing it
 * through a ".tmp" sibling and a rename.
 */
#include "file_bytes.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace tools {

framework::Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return framework::make_error("cannot read " + path.string());
    std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
    if (in.bad())
        return framework::make_error("cannot read " + path.string());
    return bytes;
}

framework::Result<void> write_file_bytes_if_changed(const std::filesystem::path& path,
                                                    std::span<const std::uint8_t> bytes)
{
    // A missing or unreadable old file counts as changed and falls through to the write.
    if (auto old = read_file_bytes(path); old && std::ranges::equal(*old, bytes))
        return {};
    std::error_code error;
    // A failure here is not reported by itself; it surfaces when the temporary can't be written.
    std::filesystem::create_directories(path.parent_path(), error);
    std::filesystem::path temporary = path;
    // For "a/b.png" the temporary is "a/b.png.tmp", in the same folder, so the rename stays on one
    // filesystem.
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // The stream is flushed here and closed at the end of this block, before the rename.
        if (!out.flush())
            return framework::make_error("cannot write " + temporary.string());
    }
    std::filesystem::rename(temporary, path, error);
    if (error)
        return framework::make_error("cannot write " + path.string() + ": " + error.message());
    return {};
}

}  // namespace tools

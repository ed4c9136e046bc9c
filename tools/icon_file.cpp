/*
 * Reads the directory of a Windows icon (.ico) file and hands back each image's size and PNG bytes
 * as a view into the file. It then decodes one PNG to RGBA pixels with libpng's simplified API.
 * read_icon_images checks the header and every entry's bounds before taking a span, so its results
 * stay valid only while the file's bytes do. decode_png_rgba checks the decoded size against the
 * size the caller expects.
 */
#include "icon_file.hpp"

#include <algorithm>
#include <string>

#include <png.h>

namespace tools {
namespace {

// Builds the value from the last byte down, so bytes {0x34, 0x12} at offset give 0x1234; length
// must be at most 4 for the result to fit.
std::uint32_t read_little_endian(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t length)
{
    std::uint32_t value = 0;
    for (std::size_t index = length; index-- > 0;)
        value = (value << 8) | bytes[offset + index];
    return value;
}

bool starts_with_png_signature(std::span<const std::uint8_t> bytes)
{
    static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return bytes.size() >= sizeof signature && std::equal(std::begin(signature), std::end(signature), bytes.begin());
}

// png_image owns libpng's reading state until png_image_free.
struct PngImage {
    png_image image{};
    PngImage() { image.version = PNG_IMAGE_VERSION; }
    // Runs on every return from decode_png_rgba, so libpng's state is freed on failure too.
    ~PngImage() { png_image_free(&image); }
    // A copy would free the same state twice.
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
};

}  // namespace

framework::Result<std::vector<IconImage>> read_icon_images(std::span<const std::uint8_t> icon_file)
{
    constexpr std::size_t header_length = 6;
    constexpr std::size_t entry_length = 16;
    // The header is a zero reserved word, then type 1 for icons, then the image count, each 2
    // bytes little-endian.
    if (icon_file.size() < header_length || read_little_endian(icon_file, 0, 2) != 0 ||
        read_little_endian(icon_file, 2, 2) != 1)
        return framework::make_error("not an icon file");
    // count is at most 65'535, so header_length + count * 16 cannot overflow std::size_t.
    std::size_t count = read_little_endian(icon_file, 4, 2);
    if (icon_file.size() < header_length + count * entry_length)
        return framework::make_error("icon directory is cut short");

    std::vector<IconImage> images;
    for (std::size_t index = 0; index < count; ++index) {
        // Entry index starts at 6 + 16·index: width at +0, height at +1, byte length at +8 and
        // file offset at +12.
        std::size_t entry = header_length + index * entry_length;
        // A recorded width or height of 0 stands for 256.
        int width = icon_file[entry] == 0 ? 256 : icon_file[entry];
        int height = icon_file[entry + 1] == 0 ? 256 : icon_file[entry + 1];
        std::size_t length = read_little_endian(icon_file, entry + 8, 4);
        std::size_t offset = read_little_endian(icon_file, entry + 12, 4);
        // Tested as offset, then length against what remains, so offset + length never overflows:
        // in a 1'000-byte file, offset 900 with length 200 fails, since 200 > 100.
        if (offset > icon_file.size() || length > icon_file.size() - offset)
            return framework::make_error("icon image " + std::to_string(index + 1) + " lies outside the file");
        std::span<const std::uint8_t> png = icon_file.subspan(offset, length);
        // Images stored as bitmaps rather than PNG are refused.
        if (!starts_with_png_signature(png))
            return framework::make_error("icon image " + std::to_string(index + 1) + " is not a PNG image");
        images.push_back(IconImage{width, height, png});
    }
    return images;
}

framework::Result<std::vector<std::uint8_t>> decode_png_rgba(std::span<const std::uint8_t> png, int width, int height)
{
    PngImage reader;
    // Reads only the header here, which gives width and height before any pixels are decoded.
    if (!png_image_begin_read_from_memory(&reader.image, png.data(), png.size()))
        return framework::make_error(std::string("unreadable PNG image: ") + reader.image.message);
    if (reader.image.width != static_cast<png_uint_32>(width) || reader.image.height != static_cast<png_uint_32>(height))
        return framework::make_error("PNG image is " + std::to_string(reader.image.width) + "x" +
                                     std::to_string(reader.image.height) + ", expected " + std::to_string(width) + "x" +
                                     std::to_string(height));
    reader.image.format = PNG_FORMAT_RGBA;
    // PNG_IMAGE_SIZE gives width · height · 4 for RGBA, so a 16×16 image needs 1'024 bytes.
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(reader.image));
    // A row stride of 0 asks libpng for packed rows, top to bottom, with no background colour or
    // colour map.
    if (!png_image_finish_read(&reader.image, nullptr, pixels.data(), 0, nullptr))
        return framework::make_error(std::string("unreadable PNG image: ") + reader.image.message);
    return pixels;
}

}  // namespace tools

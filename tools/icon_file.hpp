#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <framework/result.hpp>

namespace tools {

// One image of an icon file, as stored: its PNG bytes point into the file.
struct IconImage {
    int width = 0;
    int height = 0;
    std::span<const std::uint8_t> png;
};

// The images of an icon file in directory order. Fails when the directory is
// malformed, an image lies outside the file or is not stored as PNG.
[[nodiscard]] framework::Result<std::vector<IconImage>> read_icon_images(std::span<const std::uint8_t> icon_file);

// Decodes a PNG image to 8-bit RGBA, rows top to bottom.
[[nodiscard]] framework::Result<std::vector<std::uint8_t>> decode_png_rgba(std::span<const std::uint8_t> png, int width,
                                                                           int height);

}  // namespace tools

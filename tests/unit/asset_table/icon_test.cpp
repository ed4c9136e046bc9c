/*
 * Checks the program's icon file and the images derived from it. The ProgramIcon fixture reads
 * ICON_FILE for each test and parses its images in SetUp; an ASSERT failing there ends that test
 * before its body runs. The tests check the twelve PNG images in size order, the directory fields
 * of each entry, that the favicon equals the 32-pixel PNG, and that the default window icon equals
 * the decoded 16-pixel image. A last test checks that read_icon_images rejects damaged files.
 */
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "icon_file.hpp"
#include "lib/embedded_assets.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes read_file(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ProgramIcon : public testing::Test {
protected:
    Bytes m_icon_file = read_file(ICON_FILE);
    std::vector<tools::IconImage> m_images;

    void SetUp() override
    {
        framework::Result<std::vector<tools::IconImage>> images = tools::read_icon_images(m_icon_file);
        ASSERT_TRUE(images) << images.error().text;
        m_images = *images;
    }

    // Returns the first image whose width is size, or records a failure and returns an empty span.
    std::span<const std::uint8_t> image_of_size(int size) const
    {
        for (const tools::IconImage& image : m_images) {
            if (image.width == size)
                return image.png;
        }
        ADD_FAILURE() << "no " << size << "-pixel image";
        return {};
    }
};

TEST_F(ProgramIcon, HasTwelvePngImagesInOrder)
{
    const int sizes[] = {16, 20, 24, 30, 32, 36, 40, 48, 60, 64, 128, 256};
    ASSERT_EQ(m_images.size(), std::size(sizes));
    for (std::size_t index = 0; index < m_images.size(); ++index) {
        SCOPED_TRACE("image " + std::to_string(index + 1));
        EXPECT_EQ(m_images[index].width, sizes[index]);
        EXPECT_EQ(m_images[index].height, sizes[index]);
        // Each PNG must decode to RGBA at its directory size.
        framework::Result<Bytes> rgba = tools::decode_png_rgba(m_images[index].png, sizes[index], sizes[index]);
        EXPECT_TRUE(rgba) << (rgba ? "" : rgba.error().text);
        // Directory entry: colours 0, one plane, 32 bits a pixel.
        const std::uint8_t* entry = m_icon_file.data() + 6 + 16 * index;
        EXPECT_EQ(entry[2], 0);
        EXPECT_EQ(entry[4] | entry[5] << 8, 1);
        EXPECT_EQ(entry[6] | entry[7] << 8, 32);
    }
}

TEST_F(ProgramIcon, FaviconIsThe32PixelImageByteForByte)
{
    std::span<const std::uint8_t> png = image_of_size(32);
    Bytes expected(png.begin(), png.end());
    EXPECT_EQ(read_file(PAGE_FAVICON_FILE), expected);
    EXPECT_EQ(make_embedded_asset_table().get("/favicon.png"), expected);
}

TEST_F(ProgramIcon, DefaultWindowIconIsTheDecoded16PixelImage)
{
    framework::Result<Bytes> rgba = tools::decode_png_rgba(image_of_size(16), 16, 16);
    ASSERT_TRUE(rgba) << rgba.error().text;
    std::span<const std::uint8_t> window_icon = default_window_icon_rgba();
    // 16 × 16 pixels × 4 bytes = 1024.
    ASSERT_EQ(window_icon.size(), 1024u);
    EXPECT_EQ(Bytes(window_icon.begin(), window_icon.end()), *rgba);
}

TEST(IconFile, RejectsMalformedFiles)
{
    Bytes valid = read_file(ICON_FILE);
    // Twenty bytes hold the 6-byte header and only 14 of the first entry's 16 bytes.
    Bytes cut_directory(valid.begin(), valid.begin() + 20);
    Bytes cut_image(valid.begin(), valid.end() - 1);
    Bytes not_an_icon = valid;
    not_an_icon[2] = 2;  // a cursor file
    Bytes not_png = valid;
    // The first entry's data offset starts at byte 6 + 12 = 18. Three of its four bytes are enough
    // for this file, and overwriting the first data byte breaks the PNG signature.
    std::size_t first_offset = not_png[18] | not_png[19] << 8 | not_png[20] << 16;
    not_png[first_offset] = 'B';
    const Bytes empty;
    const std::pair<const char*, const Bytes&> cases[] = {
        {"cut directory", cut_directory}, {"cut image", cut_image}, {"cursor", not_an_icon}, {"bitmap entry", not_png}, {"empty", empty}};
    for (const auto& [name, bytes] : cases)
        EXPECT_FALSE(tools::read_icon_images(bytes)) << name;
}

}  // namespace

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <unistd.h>
#include <vector>

#include "framework/updater/package_bytes.hpp"

namespace {

using framework::updater::bytes_in;
using framework::updater::PackageBytes;

std::vector<std::uint8_t> numbered_bytes(std::size_t count)
{
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t index = 0; index < count; ++index)
        bytes[index] = static_cast<std::uint8_t>(index * 7 + index / 251);
    return bytes;
}

// A package of ~3 MiB appended in uneven chunks, and the same bytes kept apart.
struct Filled {
    PackageBytes package;
    std::vector<std::uint8_t> expected = numbered_bytes(3'000'017);

    Filled()
    {
        for (std::size_t offset = 0; offset < expected.size(); offset += 65'521) {
            const std::size_t length = std::min<std::size_t>(65'521, expected.size() - offset);
            const auto appended = package.append(std::span(expected.data() + offset, length));
            EXPECT_TRUE(appended) << appended.error().text;
        }
    }
};

TEST(PackageBytes, ViewsAndReadsGiveTheBytesInTheOrderAppended)
{
    Filled filled;
    ASSERT_EQ(filled.package.size(), filled.expected.size());
    // Views that begin on and off page boundaries, up to the very end.
    const struct {
        std::size_t offset;
        std::size_t length;
    } windows[] = {{0, 1}, {1, 4096}, {4095, 2}, {4096, 1'048'576}, {1'000'003, 2'000'014}, {0, 3'000'017}};
    for (const auto& window : windows) {
        const auto view = filled.package.view(window.offset, window.length);
        ASSERT_TRUE(view) << view.error().text << " at " << window.offset;
        const auto bytes = bytes_in(*view);
        ASSERT_EQ(bytes.size(), window.length);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), filled.expected.begin() + window.offset))
            << "view at " << window.offset << ", " << window.length << " bytes";
    }
    std::vector<std::uint8_t> tail(100);
    const auto read = filled.package.read_at(filled.expected.size() - 40, tail);
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ(*read, 40u) << "a read stops at the end";
    EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + 40, filled.expected.end() - 40));
}

TEST(PackageBytes, AViewPastTheEndFailsInsteadOfFaulting)
{
    Filled filled;
    EXPECT_FALSE(filled.package.view(filled.expected.size() - 1, 2));
    EXPECT_FALSE(filled.package.view(filled.expected.size() + 4096, 1));
    EXPECT_FALSE(PackageBytes().view(0, 1)) << "an empty package has nothing to view";
}

TEST(PackageBytes, CopiesIntoANewFileOnly)
{
    const auto folder = std::filesystem::temp_directory_path() / ("package-bytes-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    Filled filled;
    const auto copy = folder / "copy.bin";
    ASSERT_TRUE(filled.package.copy_to_new_file(copy, 0700));
    std::ifstream stream(copy, std::ios::binary);
    const std::vector<std::uint8_t> written{std::istreambuf_iterator<char>(stream), {}};
    EXPECT_EQ(written, filled.expected);
    EXPECT_EQ(std::filesystem::status(copy).permissions(), std::filesystem::perms::owner_all);
    EXPECT_FALSE(filled.package.copy_to_new_file(copy, 0700)) << "an existing file is never overwritten";

    const auto empty_copy = folder / "empty.bin";
    ASSERT_TRUE(PackageBytes().copy_to_new_file(empty_copy, 0600));
    EXPECT_EQ(std::filesystem::file_size(empty_copy), 0u);
    std::filesystem::remove_all(folder);
}

}  // namespace

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "framework/os/growable_region.hpp"
#include "framework/updater/package_bytes.hpp"

namespace {

TEST(PackageBytes, GrowsInPlaceAcrossCommitSteps)
{
    // 70 MiB in uneven chunks crosses the 64 MiB commit step of the region.
    std::vector<std::uint8_t> chunk(999'983);
    framework::updater::PackageBytes package;
    EXPECT_TRUE(package.empty());
    const std::uint8_t* first_data = nullptr;
    std::size_t expected_size = 0;
    for (std::uint8_t round = 0; expected_size < (70u << 20); ++round) {
        std::iota(chunk.begin(), chunk.end(), round);
        ASSERT_TRUE(package.append(chunk));
        if (!first_data)
            first_data = package.data();
        EXPECT_EQ(package.data(), first_data) << "the buffer moved";
        ASSERT_EQ(package.data()[expected_size], round);
        expected_size += chunk.size();
        ASSERT_EQ(package.size(), expected_size);
    }
    // The first chunk is still intact after every growth.
    std::iota(chunk.begin(), chunk.end(), std::uint8_t{0});
    EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), package.begin()));
}

TEST(GrowableRegion, RefusesToGrowPastItsCapacity)
{
    auto region = framework::os::GrowableRegion::reserve(128u << 20);
    ASSERT_TRUE(region) << region.error().text;
    EXPECT_TRUE(region->grow_to(1));
    EXPECT_EQ(region->usable(), 64u << 20);
    region->data()[region->usable() - 1] = std::byte{7};
    EXPECT_TRUE(region->grow_to(region->capacity()));
    EXPECT_FALSE(region->grow_to(region->capacity() + 1));
}

}  // namespace

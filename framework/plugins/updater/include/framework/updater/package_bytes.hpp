#pragma once

#include <cstdint>
#include <span>

#include "framework/os/growable_region.hpp"
#include "framework/result.hpp"

namespace framework::updater {

// The downloaded package: one contiguous buffer holding the body in the order
// received. It grows in place, so appending never copies what is already there
// and a reader may keep using the bytes before the current end.
class PackageBytes {
public:
    PackageBytes() = default;
    PackageBytes(PackageBytes&&) noexcept = default;
    PackageBytes& operator=(PackageBytes&&) noexcept = default;

    // Fails with the system error text when no more memory can be had.
    [[nodiscard]] Result<void> append(std::span<const std::uint8_t> bytes);

    [[nodiscard]] const std::uint8_t* data() const
    {
        return reinterpret_cast<const std::uint8_t*>(m_region.data());
    }
    [[nodiscard]] std::size_t size() const { return m_size; }
    [[nodiscard]] bool empty() const { return m_size == 0; }
    [[nodiscard]] const std::uint8_t* begin() const { return data(); }
    [[nodiscard]] const std::uint8_t* end() const { return data() + m_size; }

private:
    os::GrowableRegion m_region;
    std::size_t m_size = 0;
};

}  // namespace framework::updater

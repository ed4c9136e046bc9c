#pragma once

#include <cstddef>

#include "framework/result.hpp"

namespace framework::os {

// A contiguous memory region that grows in place. Reserving address space costs
// no memory; pages become usable as the region grows and are filled only when
// written, so growing never copies and pointers into the region stay valid.
class GrowableRegion {
public:
    GrowableRegion() = default;
    // Reserves the largest address range the system grants, up to `capacity`
    // bytes. Fails with the system error text.
    [[nodiscard]] static Result<GrowableRegion> reserve(std::size_t capacity);

    GrowableRegion(GrowableRegion&& other) noexcept;
    GrowableRegion& operator=(GrowableRegion&& other) noexcept;
    GrowableRegion(const GrowableRegion&) = delete;
    GrowableRegion& operator=(const GrowableRegion&) = delete;
    ~GrowableRegion();

    // Makes at least the first `bytes` bytes usable. Fails with the system error
    // text, or when `bytes` exceeds the reserved capacity.
    [[nodiscard]] Result<void> grow_to(std::size_t bytes);

    [[nodiscard]] std::byte* data() const { return m_data; }
    [[nodiscard]] std::size_t usable() const { return m_usable; }
    [[nodiscard]] std::size_t capacity() const { return m_capacity; }

private:
    std::byte* m_data = nullptr;
    std::size_t m_usable = 0;
    std::size_t m_capacity = 0;
};

}  // namespace framework::os

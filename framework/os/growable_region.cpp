#include "framework/os/growable_region.hpp"

#include <algorithm>
#include <cerrno>
#include <sys/mman.h>
#include <utility>

#include "framework/os/error_text.hpp"

namespace framework::os {
namespace {

// Pages are made usable in steps of this size, to keep system calls rare.
constexpr std::size_t growth_step = 64u << 20;

}  // namespace

Result<GrowableRegion> GrowableRegion::reserve(std::size_t capacity)
{
    // Address space may be limited (ulimit -v); halve the request until it fits.
    for (std::size_t size = capacity; size >= growth_step; size /= 2) {
        void* address = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (address == MAP_FAILED)
            continue;
        // Large pages cut the page faults of filling the region by a factor of
        // 512; a system without them ignores the advice.
        (void)madvise(address, size, MADV_HUGEPAGE);
        GrowableRegion region;
        region.m_data = static_cast<std::byte*>(address);
        region.m_capacity = size;
        return region;
    }
    return make_error(error_text(ENOMEM));
}

GrowableRegion::GrowableRegion(GrowableRegion&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_usable(std::exchange(other.m_usable, 0)),
      m_capacity(std::exchange(other.m_capacity, 0))
{
}

GrowableRegion& GrowableRegion::operator=(GrowableRegion&& other) noexcept
{
    if (this != &other) {
        if (m_data)
            munmap(m_data, m_capacity);
        m_data = std::exchange(other.m_data, nullptr);
        m_usable = std::exchange(other.m_usable, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

GrowableRegion::~GrowableRegion()
{
    if (m_data)
        munmap(m_data, m_capacity);
}

Result<void> GrowableRegion::grow_to(std::size_t bytes)
{
    if (bytes <= m_usable)
        return {};
    if (bytes > m_capacity)
        return make_error(error_text(ENOMEM));
    const std::size_t target = std::min(m_capacity, (bytes + growth_step - 1) / growth_step * growth_step);
    if (mprotect(m_data + m_usable, target - m_usable, PROT_READ | PROT_WRITE) != 0)
        return make_error(last_error_text());
    m_usable = target;
    return {};
}

}  // namespace framework::os

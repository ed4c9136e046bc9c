#include "framework/updater/package_bytes.hpp"

#include <cstring>

namespace framework::updater {
namespace {

// Address space only: memory is used as the body fills it.
constexpr std::size_t reserved_capacity = std::size_t{1} << 40;

}  // namespace

Result<void> PackageBytes::append(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return {};
    if (!m_region.data()) {
        auto region = os::GrowableRegion::reserve(reserved_capacity);
        if (!region)
            return failure_of(region);
        m_region = std::move(*region);
    }
    if (auto grown = m_region.grow_to(m_size + bytes.size()); !grown)
        return grown;
    std::memcpy(m_region.data() + m_size, bytes.data(), bytes.size());
    m_size += bytes.size();
    return {};
}

}  // namespace framework::updater

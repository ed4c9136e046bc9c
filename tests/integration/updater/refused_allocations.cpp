/*
 * Sets the flag that the replaced operator new consults, so that allocations throw std::bad_alloc
 * while a RefusedAllocations object lives.
 */
#include "refused_allocations.hpp"

#include <atomic>

#include "refusing_allocator.hpp"

namespace {

std::atomic<bool> g_is_refusing = false;

}  // namespace

bool is_allocation_refused(std::size_t)
{
    return g_is_refusing;
}

RefusedAllocations::RefusedAllocations()
{
    g_is_refusing = true;
}

RefusedAllocations::~RefusedAllocations()
{
    g_is_refusing = false;
}

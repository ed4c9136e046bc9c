#pragma once

#include <cstddef>

// The global operator new of a program that links refusing_allocator.cpp
// throws std::bad_alloc where this gives true; the program defines it.
bool is_allocation_refused(std::size_t size);

#pragma once

// While an object of this type lives, every operator new of the process
// throws std::bad_alloc: code that runs meanwhile must need no memory.
class RefusedAllocations {
public:
    RefusedAllocations();
    RefusedAllocations(const RefusedAllocations&) = delete;
    RefusedAllocations& operator=(const RefusedAllocations&) = delete;
    ~RefusedAllocations();
};

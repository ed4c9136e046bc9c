#pragma once

#include <chrono>
#include <filesystem>

#include "framework/os/owned_descriptor.hpp"
#include "framework/result.hpp"

namespace framework::os {

// The lock that tells the instances of one program apart: a record lock on the
// first byte of a lock file, owned by this open file description. The kernel
// drops it with the last descriptor, so a crashed process never leaves it held;
// the file itself may stay and means nothing.
//
// The first instance takes the lock alone and turns it, in one atomic step, into
// a shared hold, so that instances running independently can hold it next to it
// and every later launch keeps finding it held while any of them runs.
class SingleInstanceLock {
public:
    // Opens the lock file, creating it with mode 0600 when missing (a symbolic
    // link is refused). Fails with the system error text.
    [[nodiscard]] static Result<SingleInstanceLock> open(const std::filesystem::path& path);

    // Tries to take the lock alone; on success keeps it as a shared hold and
    // returns true. Returns false when any other holder exists. Fails with the
    // system error text for anything else.
    [[nodiscard]] Result<bool> claim_first();

    // Takes a shared hold next to the others, retrying for up to `patience` while
    // a first instance is between taking the lock and sharing it. Returns
    // whether the hold was taken.
    [[nodiscard]] bool hold_shared(std::chrono::milliseconds patience);

    // Gives up any hold and closes the file; results are not examined.
    void release();

private:
    explicit SingleInstanceLock(OwnedDescriptor descriptor) : m_descriptor(std::move(descriptor)) { }

    OwnedDescriptor m_descriptor;
};

}  // namespace framework::os

#include "framework/os/single_instance_lock.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "framework/os/error_text.hpp"

namespace framework::os {
namespace {

enum class LockResult { taken, busy, failed };

// Open-file-description locks: unlike flock() they convert between exclusive
// and shared atomically, and unlike classic record locks they belong to the
// descriptor, not the process.
LockResult set_lock(int descriptor, short type)
{
    struct flock region {};
    region.l_type = type;
    region.l_whence = SEEK_SET;
    region.l_start = 0;
    region.l_len = 1;
    for (;;) {
        if (fcntl(descriptor, F_OFD_SETLK, &region) == 0)
            return LockResult::taken;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EACCES ? LockResult::busy : LockResult::failed;
    }
}

}  // namespace

Result<SingleInstanceLock> SingleInstanceLock::open(const std::filesystem::path& path)
{
    OwnedDescriptor descriptor(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!descriptor.is_open())
        return make_error(last_error_text());
    // The sticky bit keeps the runtime folder's periodic clean-up away from the
    // file; a replaced file would let a second launch lock a different one.
    // Without it the lock works all the same, until such a clean-up.
    (void)fchmod(descriptor.get(), S_ISVTX | 0600);
    return SingleInstanceLock(std::move(descriptor));
}

Result<bool> SingleInstanceLock::claim_first()
{
    switch (set_lock(m_descriptor.get(), F_WRLCK)) {
    case LockResult::busy:
        return false;
    case LockResult::failed:
        return make_error(last_error_text());
    case LockResult::taken:
        break;
    }
    // Converting our own exclusive lock cannot meet a conflict.
    (void)set_lock(m_descriptor.get(), F_RDLCK);
    return true;
}

bool SingleInstanceLock::hold_shared(std::chrono::milliseconds patience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        const LockResult result = set_lock(m_descriptor.get(), F_RDLCK);
        if (result == LockResult::taken)
            return true;
        if (result == LockResult::failed || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void SingleInstanceLock::release()
{
    // Unlocking first frees the lock even while a forked child still shares
    // the open file; unlocking what is not held does nothing.
    (void)set_lock(m_descriptor.get(), F_UNLCK);
    m_descriptor.reset();
}

}  // namespace framework::os

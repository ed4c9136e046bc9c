#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <span>

#include "framework/os/owned_descriptor.hpp"
#include "framework/result.hpp"

namespace framework::os {

// A disk file with no name in any folder, readable and writable by this
// process only: it goes when its descriptor closes, and a crash leaves nothing
// a folder lists. Its bytes live in the system's page cache, not in the
// process's resident memory. Every failure carries the system error text.
class UnnamedFile {
public:
    // Made unnamed from the start where the folder's file system allows it,
    // else by create_then_unlink().
    [[nodiscard]] static Result<UnnamedFile> create(const std::filesystem::path& folder);

    // A new file under a random name, mode 0600, removed from `folder` at once.
    // Should another file have taken the name by then, nothing is removed and
    // it fails with the text of EEXIST.
    [[nodiscard]] static Result<UnnamedFile> create_then_unlink(const std::filesystem::path& folder);

    UnnamedFile(UnnamedFile&& other) noexcept
        : m_descriptor(std::move(other.m_descriptor)), m_size(other.m_size.exchange(0))
    {
    }
    UnnamedFile& operator=(UnnamedFile&& other) noexcept
    {
        m_descriptor = std::move(other.m_descriptor);
        m_size = other.m_size.exchange(0);
        return *this;
    }

    // Writes `bytes` at the end. One thread appends; others may read what was
    // written before at the same time.
    [[nodiscard]] Result<void> append(std::span<const std::byte> bytes);

    [[nodiscard]] std::size_t size() const { return m_size; }

    // Reads up to `buffer.size()` bytes from `offset`; fewer only at the end.
    [[nodiscard]] Result<std::size_t> read_at(std::size_t offset, std::span<std::byte> buffer) const;

private:
    explicit UnnamedFile(OwnedDescriptor descriptor) : m_descriptor(std::move(descriptor)) {}

    OwnedDescriptor m_descriptor;
    std::atomic<std::size_t> m_size = 0;
};

}  // namespace framework::os

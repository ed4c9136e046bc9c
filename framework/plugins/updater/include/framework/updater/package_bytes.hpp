#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "framework/os/memory_file.hpp"
#include "framework/result.hpp"

namespace framework::updater {

// The downloaded package: the body's bytes in the order received, held in a
// memory-only file. Nothing of it reaches a disk before copy_to_new_file(),
// and it sits in the process's address space only while a view of it exists,
// so a large package does not double the resident memory of the program
// that downloads it. Every failure carries the system error text.
class PackageBytes {
public:
    // Writes `bytes` at the end.
    [[nodiscard]] Result<void> append(std::span<const std::uint8_t> bytes);

    [[nodiscard]] std::size_t size() const { return m_file ? m_file->size() : 0; }
    [[nodiscard]] bool empty() const { return size() == 0; }

    // `length` bytes from `offset`, readable while the view lives. While one
    // thread appends, another may view the bytes appended before.
    [[nodiscard]] Result<os::MappedView> view(std::size_t offset, std::size_t length) const;
    [[nodiscard]] Result<os::MappedView> view_all() const { return view(0, size()); }

    // Reads up to `buffer.size()` bytes from `offset`; fewer only at the end.
    [[nodiscard]] Result<std::size_t> read_at(std::size_t offset, std::span<std::uint8_t> buffer) const;

    // A new file at `path` with every byte, copied by the system. Fails when
    // anything already exists at `path`.
    [[nodiscard]] Result<void> copy_to_new_file(const std::filesystem::path& path, mode_t mode) const;

private:
    std::optional<os::MemoryFile> m_file;  // made by the first append
};

// The bytes of a view as the updater reads them.
[[nodiscard]] inline std::span<const std::uint8_t> bytes_in(const os::MappedView& view)
{
    return {reinterpret_cast<const std::uint8_t*>(view.bytes().data()), view.bytes().size()};
}

}  // namespace framework::updater

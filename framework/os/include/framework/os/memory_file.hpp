#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <sys/types.h>

#include "framework/os/owned_descriptor.hpp"
#include "framework/result.hpp"

namespace framework::os {

// A read-only view of part of a MemoryFile; unmapped when destroyed.
class MappedView {
public:
    MappedView() = default;
    MappedView(MappedView&& other) noexcept;
    MappedView& operator=(MappedView&& other) noexcept;
    MappedView(const MappedView&) = delete;
    MappedView& operator=(const MappedView&) = delete;
    ~MappedView();

    [[nodiscard]] std::span<const std::byte> bytes() const { return m_bytes; }

private:
    friend class MemoryFile;
    MappedView(void* mapping, std::size_t mapping_length, std::span<const std::byte> bytes)
        : m_mapping(mapping), m_mapping_length(mapping_length), m_bytes(bytes)
    {
    }

    void* m_mapping = nullptr;
    std::size_t m_mapping_length = 0;
    std::span<const std::byte> m_bytes;
};

// A file that lives only in memory and has no name in any folder. Its bytes
// are held by the system outside this process's address space: they count in
// the process's resident memory only while a view of them exists, and never
// reach a disk (unless the system swaps). Every failure carries the system
// error text.
class MemoryFile {
public:
    [[nodiscard]] static Result<MemoryFile> create(const std::string& name);

    MemoryFile(MemoryFile&& other) noexcept
        : m_descriptor(std::move(other.m_descriptor)), m_size(other.m_size.exchange(0))
    {
    }
    MemoryFile& operator=(MemoryFile&& other) noexcept
    {
        m_descriptor = std::move(other.m_descriptor);
        m_size = other.m_size.exchange(0);
        return *this;
    }

    // Writes `bytes` at the end. One thread appends; others may view and read
    // what was written before at the same time.
    [[nodiscard]] Result<void> append(std::span<const std::byte> bytes);

    [[nodiscard]] std::size_t size() const { return m_size; }

    // Maps `length` bytes from `offset`; fails when they do not lie within the
    // file. The pages are mapped at once, which costs less than faulting them
    // one by one.
    [[nodiscard]] Result<MappedView> view(std::size_t offset, std::size_t length) const;

    // Reads up to `buffer.size()` bytes from `offset`; fewer only at the end.
    [[nodiscard]] Result<std::size_t> read_at(std::size_t offset, std::span<std::byte> buffer) const;

    // Creates a new file at `path` holding every byte, copied by the system
    // without passing through this process. Fails when anything (a symbolic
    // link included) already exists at `path`.
    [[nodiscard]] Result<void> copy_to_new_file(const std::filesystem::path& path, mode_t mode) const;

private:
    explicit MemoryFile(OwnedDescriptor descriptor) : m_descriptor(std::move(descriptor)) {}

    OwnedDescriptor m_descriptor;
    std::atomic<std::size_t> m_size = 0;
};

}  // namespace framework::os

#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "framework/os/file_system.hpp"
#include "framework/result.hpp"

namespace framework::updater {

// The downloaded package: the body's bytes in the order received, kept in an
// unnamed file in the system's temporary folder, sealed. Each byte is written
// XORed with a keystream whose key lives only in this object's memory, so no
// byte of an unverified package reaches a disk readable, and what a crash
// leaves behind is noise. The file's pages sit in the system's page cache, not
// in the process's resident memory. Every failure carries the system error text.
//
// One thread at a time appends, and nothing reads beside an append: a package
// is filled first and read after. Where assertions are on, appends check it.
class PackageBytes {
public:
    PackageBytes();
    PackageBytes(PackageBytes&& other) noexcept;
    PackageBytes& operator=(PackageBytes&& other) noexcept;
    ~PackageBytes();  // forgets the key

    // Writes `bytes` at the end; never seals them in place.
    [[nodiscard]] Result<void> append(std::span<const std::uint8_t> bytes);

    [[nodiscard]] std::size_t size() const;
    [[nodiscard]] bool empty() const { return size() == 0; }

    // Reads up to `buffer.size()` bytes from `offset`, unsealed, into `buffer`;
    // fewer only at the end.
    [[nodiscard]] Result<std::size_t> read_at(std::size_t offset, std::span<std::uint8_t> buffer) const;

    // Every byte at once, unsealed, in this process's memory: a signature of
    // the bytes themselves (not of their hash) needs them together. That path
    // is rare, and holds the whole package in memory while it runs.
    [[nodiscard]] Result<std::vector<std::uint8_t>> read_all() const;

    // A new file at `path` with every byte unsealed. Fails when anything (a
    // symbolic link included) already exists at `path`.
    [[nodiscard]] Result<void> copy_to_new_file(const std::filesystem::path& path, mode_t mode) const;

private:
    // Set while an append runs. A move carries no append along.
    struct AppendInProgress {
        std::atomic<bool> is_set = false;
        AppendInProgress() = default;
        AppendInProgress(AppendInProgress&&) noexcept {}
        AppendInProgress& operator=(AppendInProgress&&) noexcept { return *this; }
    };

    [[nodiscard]] Result<void> append_alone(std::span<const std::uint8_t> bytes);

    struct Sealed;
    std::unique_ptr<Sealed> m_sealed;  // made by the first append
    AppendInProgress m_append_in_progress;
};

}  // namespace framework::updater

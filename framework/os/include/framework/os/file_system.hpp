#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

#include "framework/os/owned_descriptor.hpp"
#include "framework/result.hpp"

// File and folder operations. Every failure carries the system error text.
namespace framework::os {

// The system's folder for temporary files (TMPDIR, else /tmp).
[[nodiscard]] Result<std::filesystem::path> temporary_folder();

// Creates one folder; fails when anything already exists at `path`.
[[nodiscard]] Result<void> make_folder(const std::filesystem::path& path, mode_t mode = 0700);

// Creates a new file holding `bytes`, written in one piece and closed. Fails when
// anything (a symbolic link included) already exists at `path`.
[[nodiscard]] Result<void> write_new_file(const std::filesystem::path& path, std::span<const std::byte> bytes,
                                          mode_t mode = 0600);

// Writes all of `bytes` to the open descriptor, resuming after interruptions
// and short writes.
[[nodiscard]] Result<void> write_all(int descriptor, std::span<const std::byte> bytes);

// A new file written piece by piece. The destructor closes it without a check;
// call close() to learn whether the last writes reached the file.
class NewFile {
public:
    // Fails when anything (a symbolic link included) already exists at `path`.
    [[nodiscard]] static Result<NewFile> create(const std::filesystem::path& path, mode_t mode = 0600);

    [[nodiscard]] Result<void> write(std::span<const std::byte> bytes);
    [[nodiscard]] Result<void> close();

    // For writes the system does on the file's behalf (a copy between files).
    [[nodiscard]] int descriptor() const { return m_descriptor.get(); }

private:
    explicit NewFile(OwnedDescriptor descriptor) : m_descriptor(std::move(descriptor)) {}

    OwnedDescriptor m_descriptor;
};

[[nodiscard]] Result<void> make_symbolic_link(const std::string& target, const std::filesystem::path& path);

[[nodiscard]] Result<void> remove_file(const std::filesystem::path& path);

// Adds the owner's execute permission.
[[nodiscard]] Result<void> make_executable(const std::filesystem::path& path);

// The names in a folder, in the order the system lists them, without "." and "..".
[[nodiscard]] Result<std::vector<std::string>> list_folder(const std::filesystem::path& path);

enum class EntryKind { missing, folder, symbolic_link, other };

// What is at `path` itself; a symbolic link is not followed.
[[nodiscard]] Result<EntryKind> entry_kind(const std::filesystem::path& path);

}  // namespace framework::os

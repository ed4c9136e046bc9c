#pragma once

#include <filesystem>
#include <string_view>

#include "framework/os/owned_descriptor.hpp"
#include "framework/result.hpp"

namespace framework::os {

// A file opened for appending, shared with any other writer: created when
// missing, never truncated, and every write lands at the file's current end.
class AppendFile {
public:
    // Fails with the system error text, e.g. when the folder is missing or
    // is a file, or access is denied. The folder is never created.
    [[nodiscard]] static Result<AppendFile> open(const std::filesystem::path& path);

    // Writes all of `text` at the end of the file; fails with the system error text.
    [[nodiscard]] Result<void> write(std::string_view text);

private:
    explicit AppendFile(OwnedDescriptor descriptor) : m_descriptor(std::move(descriptor)) { }

    OwnedDescriptor m_descriptor;
};

}  // namespace framework::os

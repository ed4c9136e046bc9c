/*
 * Opens a file for appending and writes text through the shared write_all loop, which resumes
 * after interruptions and short writes.
 */
#include "framework/os/append_file.hpp"

#include <fcntl.h>

#include "framework/os/error_text.hpp"
#include "framework/os/file_system.hpp"

namespace framework::os {

Result<AppendFile> AppendFile::open(const std::filesystem::path& path)
{
    // O_APPEND puts each write at the current end; the umask narrows 0666.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return make_error(last_error_text());
    return AppendFile(OwnedDescriptor(descriptor));
}

Result<void> AppendFile::write(std::string_view text)
{
    return write_all(m_descriptor.get(), std::as_bytes(std::span(text.data(), text.size())));
}

}  // namespace framework::os

#include "framework/os/append_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "framework/os/error_text.hpp"

namespace framework::os {

Result<AppendFile> AppendFile::open(const std::filesystem::path& path)
{
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return make_error(last_error_text());
    return AppendFile(OwnedDescriptor(descriptor));
}

Result<void> AppendFile::write(std::string_view text)
{
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(m_descriptor.get(), text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return make_error(last_error_text());
        written += static_cast<std::size_t>(count);
    }
    return {};
}

}  // namespace framework::os

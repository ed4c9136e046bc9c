/*
 * Reads the current directory with getcwd(), starting from 256 bytes and doubling the buffer while
 * the path does not fit (ERANGE).
 */
#include "framework/os/working_directory.hpp"

#include <cerrno>
#include <unistd.h>

#include "framework/os/error_text.hpp"

namespace framework::os {

Result<std::string> working_directory()
{
    std::string buffer(256, '\0');
    for (;;) {
        if (getcwd(buffer.data(), buffer.size())) {
            // Cutting at the first zero drops the unused buffer tail after the path.
            buffer.resize(buffer.find('\0'));
            return buffer;
        }
        if (errno != ERANGE)
            return make_error(last_error_text());
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace framework::os

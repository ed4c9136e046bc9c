#include "framework/os/random.hpp"

#include <cerrno>
#include <vector>

#include <sys/random.h>

#include "framework/os/error_text.hpp"

namespace framework::os {

Result<std::string> random_hex(std::size_t byte_count)
{
    std::vector<unsigned char> bytes(byte_count);
    std::size_t filled = 0;
    while (filled < byte_count) {
        ssize_t count = getrandom(bytes.data() + filled, byte_count - filled, 0);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return make_error(last_error_text());
        }
        filled += static_cast<std::size_t>(count);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(byte_count * 2);
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

}  // namespace framework::os

/*
 * Takes every random byte from getrandom. fill_random loops until the whole span is filled.
 * random_hex and random_text build text from those bytes.
 */
#include "framework/os/random.hpp"

#include <cassert>
#include <cerrno>
#include <vector>

#include <sys/random.h>

#include "framework/os/error_text.hpp"

namespace framework::os {

Result<void> fill_random(std::span<std::byte> bytes)
{
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // getrandom may return fewer bytes than asked, so the loop continues from where it
        // stopped.
        const ssize_t count = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return make_error(last_error_text());
        }
        filled += static_cast<std::size_t>(count);
    }
    return {};
}

Result<std::string> random_hex(std::size_t byte_count)
{
    std::vector<std::byte> bytes(byte_count);
    if (auto filled = fill_random(bytes); !filled)
        return failure_of(filled);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(byte_count * 2);
    for (const std::byte byte : bytes) {
        // For byte 167, the high nibble 10 gives 'a' and the low nibble 7 gives '7', so the result
        // is "a7".
        text += digits[std::to_integer<unsigned>(byte) >> 4];
        text += digits[std::to_integer<unsigned>(byte) & 15];
    }
    return text;
}

Result<std::string> random_text(std::size_t count, std::string_view alphabet)
{
    assert(!alphabet.empty() && alphabet.size() <= 256 && "random_text draws one byte per character");
    // Bytes at or above the largest multiple of the alphabet's size are drawn
    // again, so that every character is equally likely.
    const auto limit = static_cast<unsigned>(256 - 256 % alphabet.size());
    std::string text;
    text.reserve(count);
    // Bytes are drawn 64 at a time; those left over once `count` characters exist are discarded.
    std::byte bytes[64];
    while (text.size() < count) {
        if (auto filled = fill_random(bytes); !filled)
            return failure_of(filled);
        for (const std::byte byte : bytes) {
            const unsigned value = std::to_integer<unsigned>(byte);
            // For a 62-character alphabet, limit is 256 - 8 = 248, so bytes 248 to 255 are
            // skipped, and each character then comes from exactly four byte values.
            if (value < limit && text.size() < count)
                text += alphabet[value % alphabet.size()];
        }
    }
    return text;
}

}  // namespace framework::os

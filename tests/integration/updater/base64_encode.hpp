/*
 * Encodes bytes as standard padded base64, the form the tests use for served package bodies and
 * manifests.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace updater_test {

// Standard base64 with padding, as minisign files travel in manifests and settings.
inline std::string base64_encode(std::string_view bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t index = 0; index < bytes.size(); index += 3) {
        // Up to three bytes pack big-endian into 24 bits, with missing bytes as zero; count bytes
        // give count+1 symbols and the rest '=', so 2 bytes give three symbols and one '='.
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - index);
        std::uint32_t group = 0;
        for (std::size_t offset = 0; offset < 3; ++offset)
            group = (group << 8) | (offset < count ? static_cast<std::uint8_t>(bytes[index + offset]) : 0u);
        for (std::size_t symbol = 0; symbol < 4; ++symbol)
            text += symbol <= count ? alphabet[(group >> (18 - 6 * symbol)) & 63] : '=';
    }
    return text;
}

}  // namespace updater_test

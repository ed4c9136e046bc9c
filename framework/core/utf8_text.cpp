/*
 * Decodes UTF-8 one sequence at a time with decode_utf8_at(), which both to_utf8_lossy() and
 * is_valid_utf8() walk from the start. The lossy form copies each well-formed sequence unchanged
 * and emits one U+FFFD per maximal ill-formed subpart.
 */
#include "framework/utf8_text.hpp"

#include <cstdint>

namespace framework {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

}  // namespace

std::optional<DecodedCodePoint> decode_utf8_at(std::string_view bytes, std::size_t position,
                                               std::size_t& invalid_length)
{
    const auto byte_at = [&](std::size_t index) { return static_cast<std::uint8_t>(bytes[index]); };
    // The caller must pass position < bytes.size(), because the lead byte is read unchecked.
    const std::uint8_t lead = byte_at(position);
    invalid_length = 1;
    if (lead < 0x80)
        return DecodedCodePoint{lead, 1};

    std::size_t length = 0;
    char32_t code_point = 0;
    std::uint8_t second_low = 0x80;
    std::uint8_t second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0F;
        if (lead == 0xE0)
            second_low = 0xA0;  // no overlong forms
        if (lead == 0xED)
            second_high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07;
        if (lead == 0xF0)
            second_low = 0x90;
        if (lead == 0xF4)
            second_high = 0x8F;  // nothing above U+10FFFF
    } else {
        return std::nullopt;
    }

    for (std::size_t offset = 1; offset < length; ++offset) {
        if (position + offset >= bytes.size())
            return std::nullopt;
        const std::uint8_t continuation = byte_at(position + offset);
        const std::uint8_t low = offset == 1 ? second_low : 0x80;
        const std::uint8_t high = offset == 1 ? second_high : 0xBF;
        if (continuation < low || continuation > high)
            return std::nullopt;
        // Each continuation adds six bits: E2 82 AC builds 0x2, then 0x82, then 0x20AC.
        code_point = (code_point << 6) | (continuation & 0x3F);
        // This is set only after a continuation is accepted, so a failure at offset k leaves
        // invalid_length at k. For E2 82 41 it is 2, and the 0x41 is decoded afresh next; the same
        // holds for a sequence cut off by the end.
        invalid_length = offset + 1;
    }
    return DecodedCodePoint{code_point, length};
}

std::string to_utf8_lossy(std::string_view bytes)
{
    std::string text;
    // Each invalid single byte grows to three bytes, so this reservation is only a lower bound.
    text.reserve(bytes.size());
    std::size_t position = 0;
    while (position < bytes.size()) {
        std::size_t invalid_length = 1;
        if (auto decoded = decode_utf8_at(bytes, position, invalid_length)) {
            text.append(bytes.substr(position, decoded->length));
            position += decoded->length;
            continue;
        }
        text.append(replacement_character);
        position += invalid_length;
    }
    return text;
}

bool is_valid_utf8(std::string_view bytes)
{
    std::size_t position = 0;
    while (position < bytes.size()) {
        std::size_t invalid_length = 1;
        auto decoded = decode_utf8_at(bytes, position, invalid_length);
        if (!decoded)
            return false;
        position += decoded->length;
    }
    return true;
}

}  // namespace framework

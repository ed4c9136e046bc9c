/*
 * Turns arbitrary bytes into UTF-8 text, and checks bytes for being UTF-8, by walking the input
 * one sequence at a time with well_formed_length. The lossy conversion copies each well-formed
 * sequence unchanged and replaces each maximal ill-formed subpart with one U+FFFD, resuming right
 * after that subpart. The check stops at the first ill-formed sequence.
 */
#include "framework/plugins/single_instance_message.hpp"

namespace framework::plugins::single_instance {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// The length of the well-formed sequence at `position`, or 0 when it is
// ill-formed; `subpart` then gets the length of its maximal ill-formed
// subpart (at least 1), which becomes one U+FFFD.
std::size_t well_formed_length(std::string_view bytes, std::size_t position, std::size_t& subpart)
{
    const auto byte_at = [&](std::size_t index) { return static_cast<unsigned char>(bytes[index]); };
    const unsigned char lead = byte_at(position);
    subpart = 1;
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
    // Leads 0xC0 and 0xC1 could only start overlong two-byte forms, so they fall to the ill-formed
    // branch. So do lone continuation bytes and leads above 0xF4.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            second_low = 0xA0;  // no overlong forms
        if (lead == 0xED)
            second_high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            second_low = 0x90;
        if (lead == 0xF4)
            second_high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (std::size_t offset = 1; offset < length; ++offset) {
        // A sequence cut short by the end of input is ill-formed, and subpart keeps the bytes
        // matched so far: E2 82 at the end becomes one U+FFFD rather than two.
        if (position + offset >= bytes.size())
            return 0;
        const unsigned char next = byte_at(position + offset);
        // Only the second byte has a narrowed range; every later byte may be any continuation
        // byte.
        const unsigned char low = offset == 1 ? second_low : 0x80;
        const unsigned char high = offset == 1 ? second_high : 0xBF;
        if (next < low || next > high)
            return 0;
        subpart = offset + 1;
    }
    return length;
}

}  // namespace

std::string to_utf8_lossy(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    std::size_t position = 0;
    while (position < bytes.size()) {
        std::size_t subpart = 1;
        if (const std::size_t length = well_formed_length(bytes, position, subpart); length != 0) {
            text.append(bytes.substr(position, length));
            position += length;
            continue;
        }
        text.append(replacement_character);
        position += subpart;
    }
    return text;
}

bool is_valid_utf8(std::string_view bytes)
{
    std::size_t position = 0;
    while (position < bytes.size()) {
        std::size_t subpart = 1;
        const std::size_t length = well_formed_length(bytes, position, subpart);
        if (length == 0)
            return false;
        position += length;
    }
    return true;
}

}  // namespace framework::plugins::single_instance

/*
 * is_unicode_white_space tests a code point against a fixed list plus the range U+2000 to U+200A.
 * is_blank decodes UTF-8 one character at a time and stops at the first non-space or ill-formed
 * one.
 */
#include "lib/white_space.hpp"

#include <framework/utf8_text.hpp>

bool is_unicode_white_space(char32_t code_point)
{
    switch (code_point) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return code_point >= 0x2000 && code_point <= 0x200A;
    }
}

bool is_blank(std::string_view utf8)
{
    std::size_t position = 0;
    while (position < utf8.size()) {
        std::size_t invalid_length = 1;
        auto decoded = framework::decode_utf8_at(utf8, position, invalid_length);
        if (!decoded || !is_unicode_white_space(decoded->code_point))
            return false;
        // Advances by the decoded byte count, for example 3 for U+3000.
        position += decoded->length;
    }
    // An empty text reaches here at once and counts as blank.
    return true;
}

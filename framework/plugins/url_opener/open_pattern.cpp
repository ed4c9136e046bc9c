#include <array>

#include "framework/plugins/url_opener.hpp"
#include "framework/utf8_text.hpp"

namespace framework::plugins {
namespace {

// A word character: ASCII letters, digits and "_", and outside ASCII every
// code point that is not white space, punctuation or a symbol block. Close to
// the Unicode word class for the letters and digits that start a host name.
bool is_word_character(char32_t c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    constexpr std::array<std::pair<char32_t, char32_t>, 9> non_word = {{
        {0x80, 0xBF},       // Latin-1 controls, punctuation and symbols (except ª, µ, º below)
        {0xD7, 0xD7},       // ×
        {0xF7, 0xF7},       // ÷
        {0x1680, 0x1680},   // Ogham space
        {0x2000, 0x206F},   // general punctuation and spaces
        {0x2190, 0x2BFF},   // arrows, mathematical and technical symbols, boxes
        {0x3000, 0x3003},   // ideographic space and punctuation
        {0x3008, 0x3020},   // CJK brackets and marks
        {0xFF01, 0xFF0F},   // fullwidth punctuation
    }};
    if (c == 0xAA || c == 0xB5 || c == 0xBA)
        return true;
    for (auto [first, last] : non_word) {
        if (c >= first && c <= last)
            return false;
    }
    return true;
}

}  // namespace

bool matches_default_open_pattern(std::string_view url)
{
    std::size_t index = 0;
    for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
        if (url.starts_with(prefix)) {
            index = prefix.size();
            break;
        }
    }
    if (index == 0 || index >= url.size())
        return false;
    std::size_t invalid_length = 1;
    auto word = decode_utf8_at(url, index, invalid_length);
    if (!word || !is_word_character(word->code_point))
        return false;
    index += word->length;
    // ".+" : at least one character that is not a line feed.
    return index < url.size() && url[index] != '\n';
}

}  // namespace framework::plugins

#include <array>
#include <cstdint>
#include <optional>

#include "framework/plugins/url_opener.hpp"

namespace framework::plugins {
namespace {

// Decodes one UTF-8 code point at `text[index]`; nothing when malformed.
std::optional<std::pair<char32_t, std::size_t>> decode(std::string_view text, std::size_t index)
{
    auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(text[at]); };
    std::uint8_t lead = byte(index);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || index + length > text.size())
        return std::nullopt;
    if (length == 1)
        return std::pair{char32_t(lead), std::size_t(1)};
    char32_t code_point = lead & (0x7F >> length);
    for (std::size_t offset = 1; offset < length; ++offset) {
        if ((byte(index + offset) & 0xC0) != 0x80)
            return std::nullopt;
        code_point = (code_point << 6) | (byte(index + offset) & 0x3F);
    }
    return std::pair{code_point, length};
}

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
    if (index == 0)
        return false;
    auto word = index < url.size() ? decode(url, index) : std::nullopt;
    if (!word || !is_word_character(word->first))
        return false;
    index += word->second;
    // ".+" : at least one character that is not a line feed.
    return index < url.size() && url[index] != '\n';
}

}  // namespace framework::plugins

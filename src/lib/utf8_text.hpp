#pragma once

#include <string>
#include <string_view>

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD, one
// replacement per maximal ill-formed subpart (the Unicode recommended practice).
[[nodiscard]] std::string to_utf8_lossy(std::string_view bytes);

// Whether the code point has the Unicode property White_Space.
[[nodiscard]] bool is_unicode_white_space(char32_t code_point);

// Whether the text is empty or holds only White_Space characters. Ill-formed
// UTF-8 is not white space.
[[nodiscard]] bool is_blank(std::string_view utf8);

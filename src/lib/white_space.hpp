#pragma once

#include <string_view>

// Whether the code point has the Unicode property White_Space.
[[nodiscard]] bool is_unicode_white_space(char32_t code_point);

// Whether the text is empty or holds only White_Space characters. Ill-formed
// UTF-8 is not white space.
[[nodiscard]] bool is_blank(std::string_view utf8);

#pragma once

#include <string_view>

namespace framework {

// Whether the texts are equal when the ASCII letters A to Z are taken as a to
// z; every other byte, ASCII or not, must match exactly. For protocol tokens
// such as header names and URL schemes, never for text in a language.
[[nodiscard]] bool equals_ignoring_ascii_case(std::string_view left, std::string_view right);

// Whether `text` begins with `prefix` in the sense of equals_ignoring_ascii_case().
[[nodiscard]] bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix);

}  // namespace framework

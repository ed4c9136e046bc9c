#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace framework {

struct DecodedCodePoint {
    char32_t code_point;
    std::size_t length;  // in bytes
};

// Decodes the well-formed UTF-8 sequence at `position`; for an ill-formed one
// gives nothing and sets `invalid_length` to the length of its maximal
// ill-formed subpart (at least 1), the bytes one U+FFFD stands for.
[[nodiscard]] std::optional<DecodedCodePoint> decode_utf8_at(std::string_view bytes, std::size_t position,
                                                             std::size_t& invalid_length);

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD, one
// replacement per maximal ill-formed subpart (the Unicode recommended practice).
[[nodiscard]] std::string to_utf8_lossy(std::string_view bytes);

[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

}  // namespace framework

/*
 * Compares strings with only A to Z folded to lowercase, byte by byte, so every other byte, UTF-8
 * sequences included, must match exactly and the locale plays no part.
 */
#include "framework/ascii_case.hpp"

#include <algorithm>

namespace framework {
namespace {

char to_ascii_lower(char character)
{
    return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
}

}  // namespace

bool equals_ignoring_ascii_case(std::string_view left, std::string_view right)
{
    return left.size() == right.size() && std::equal(left.begin(), left.end(), right.begin(), [](char a, char b) {
               return to_ascii_lower(a) == to_ascii_lower(b);
           });
}

bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix)
{
    // Checking the size first keeps substr in range; an empty prefix matches any text.
    return text.size() >= prefix.size() && equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

}  // namespace framework

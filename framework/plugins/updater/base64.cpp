/*
 * Decodes base64 text in the standard alphabet, with exact '=' padding, into bytes. It rejects any
 * other symbol, a bad length, bad padding and nonzero leftover bits, each with an error that names
 * the problem and, for a symbol, its offset.
 */
#include "framework/updater/base64.hpp"

#include <array>
#include <string>

namespace framework::updater {
namespace {

constexpr std::uint8_t invalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_decode_table()
{
    std::array<std::uint8_t, 256> table{};
    table.fill(invalid);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t index = 0; index < alphabet.size(); ++index)
        table[static_cast<std::uint8_t>(alphabet[index])] = static_cast<std::uint8_t>(index);
    return table;
}

constexpr std::array<std::uint8_t, 256> decode_table = make_decode_table();

tl::unexpected<Error> invalid_symbol(std::uint8_t symbol, std::size_t offset)
{
    return make_error("Invalid symbol " + std::to_string(symbol) + ", offset " + std::to_string(offset) + ".");
}

}  // namespace

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text)
{
    // Symbols run up to the first "="; only "=" may follow.
    std::size_t symbol_count = text.size();
    for (std::size_t index = 0; index < text.size(); ++index) {
        const auto byte = static_cast<std::uint8_t>(text[index]);
        if (byte == '=') {
            symbol_count = index;
            break;
        }
        if (decode_table[byte] == invalid)
            return invalid_symbol(byte, index);
    }
    for (std::size_t index = symbol_count; index < text.size(); ++index) {
        if (text[index] != '=')
            return invalid_symbol(static_cast<std::uint8_t>(text[index]), index);
    }
    // One symbol in a final group carries only 6 bits, too few for a byte.
    if (symbol_count % 4 == 1)
        return make_error("Invalid input length: " + std::to_string(symbol_count));
    const std::size_t padding = text.size() - symbol_count;
    // Padding must bring the text to a multiple of four: two symbols need "==" and three need "=",
    // so "TQ" without padding fails here.
    if (padding != (4 - symbol_count % 4) % 4)
        return make_error("Invalid padding");

    std::vector<std::uint8_t> bytes;
    bytes.reserve(symbol_count / 4 * 3 + 2);
    std::uint32_t accumulator = 0;
    int bit_count = 0;
    for (std::size_t index = 0; index < symbol_count; ++index) {
        // Each symbol adds 6 bits. Whenever 8 or more are held, the top 8 become a byte and only
        // the rest stay, so the accumulator never holds more than 12 bits.
        accumulator = (accumulator << 6) | decode_table[static_cast<std::uint8_t>(text[index])];
        bit_count += 6;
        if (bit_count >= 8) {
            bit_count -= 8;
            bytes.push_back(static_cast<std::uint8_t>(accumulator >> bit_count));
            accumulator &= (1u << bit_count) - 1;
        }
    }
    // The bits left over from the last symbol must be zero.
    if (accumulator != 0) {
        const std::size_t last = symbol_count - 1;
        return make_error("Invalid last symbol " + std::to_string(static_cast<std::uint8_t>(text[last])) + ", offset "
                          + std::to_string(last) + ".");
    }
    return bytes;
}

}  // namespace framework::updater

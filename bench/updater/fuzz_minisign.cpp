// libFuzzer: the minisign key and signature readers and the verifier. The input
// is taken as the file text (base64-encoded here, so the fuzzer explores the
// line format) and, with the first byte odd, as the base64 text itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/updater/signature.hpp"

namespace {

std::string encode(std::string_view bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    std::size_t index = 0;
    for (; index + 2 < bytes.size(); index += 3) {
        const std::uint32_t group = (std::uint8_t(bytes[index]) << 16) | (std::uint8_t(bytes[index + 1]) << 8)
                                    | std::uint8_t(bytes[index + 2]);
        for (int shift = 18; shift >= 0; shift -= 6)
            text += alphabet[(group >> shift) & 63];
    }
    if (bytes.size() - index == 1) {
        const std::uint32_t group = std::uint8_t(bytes[index]) << 16;
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        text += "==";
    } else if (bytes.size() - index == 2) {
        const std::uint32_t group = (std::uint8_t(bytes[index]) << 16) | (std::uint8_t(bytes[index + 1]) << 8);
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        text += alphabet[(group >> 6) & 63];
        text += '=';
    }
    return text;
}

// The public key of the seeds' throwaway key pair, so signatures get past the key check.
constexpr std::string_view public_key_text =
    "untrusted comment: minisign public key 986E7B755464F856\nRWRW+GRUdXtumFW2y+W9KzXYcEDQlhGQW4ZhELjK+82erWOlwqhAVOpY\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string signature = (size > 0 && (data[0] & 1)) ? std::string(input.substr(1)) : encode(input);
    const std::span<const std::uint8_t> package(data, size);
    (void)framework::updater::verify_update_signature(package, signature, encode(public_key_text));
    (void)framework::updater::PublicKey::read(signature);
    return 0;
}

// libFuzzer: the minisign key and signature readers and the verifier. The input
// is taken as the file text (base64-encoded here, so the fuzzer explores the
// line format) and, with the first byte odd, as the base64 text itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base64_encode.hpp"
#include "framework/updater/signature.hpp"

namespace {

// The public key of the seeds' throwaway key pair, so signatures get past the key check.
constexpr std::string_view public_key_text =
    "untrusted comment: minisign public key 986E7B755464F856\nRWRW+GRUdXtumFW2y+W9KzXYcEDQlhGQW4ZhELjK+82erWOlwqhAVOpY\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string signature =
        (size > 0 && (data[0] & 1)) ? std::string(input.substr(1)) : updater_test::base64_encode(input);
    const std::span<const std::uint8_t> package(data, size);
    (void)framework::updater::verify_update_signature(package, signature, updater_test::base64_encode(public_key_text));
    (void)framework::updater::PublicKey::read(signature);
    return 0;
}

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace framework::updater {

// A minisign public key, read from the base64 of its file's text.
struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};

    [[nodiscard]] static Result<PublicKey> read(std::string_view base64_text);
};

// A minisign signature, read from the base64 of its file's text.
struct PackageSignature {
    bool is_prehashed = false;  // "ED": the signature covers the BLAKE2b-512 hash of the package
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};

    [[nodiscard]] static Result<PackageSignature> read(std::string_view base64_text);
};

// Verifies a package while it arrives: the key and signature are read first, a
// prehashed signature's BLAKE2b hash is fed chunk by chunk, and finish() then
// costs only the two Ed25519 checks. The result equals verify_update_signature()
// over the same bytes, including which error comes first.
class StreamingVerifier {
public:
    StreamingVerifier(std::string_view signature_text, std::string_view public_key_text);

    void add(std::span<const std::uint8_t> chunk);

    // Whether add() does any work: only a readable prehashed signature is hashed.
    [[nodiscard]] bool is_hashing() const { return m_is_hashing; }

    // `package` must be every byte, in order, when the signature covers the
    // bytes themselves (is_hashing() false); a hashed package needs none.
    [[nodiscard]] Result<void> finish(std::span<const std::uint8_t> package);

private:
    Result<void> m_readiness;  // the first failure of reading the key or the signature
    std::optional<PublicKey> m_key;
    std::optional<PackageSignature> m_signature;
    alignas(64) std::array<std::uint8_t, 384> m_hash_state{};
    bool m_is_hashing = false;
};

// Checks that `package` was signed with `public_key_text`'s key. Fails with the
// base64 decoder's text, the undecodable-text message, "Invalid encoding in
// minisign data", "This signature algorithm is not supported by this
// implementation", "The signature was created with a different key than the one
// provided" or "The signature verification failed"; when libsodium cannot
// start, "The signature could not be checked: libsodium failed to initialise".
[[nodiscard]] Result<void> verify_update_signature(std::span<const std::uint8_t> package,
                                                   std::string_view signature_text, std::string_view public_key_text);

}  // namespace framework::updater

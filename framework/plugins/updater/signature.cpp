/*
 * Reads minisign public keys and signatures, each given as base64 of the whole file text, and
 * checks a package against them with libsodium's Ed25519. StreamingVerifier reads and matches key
 * and signature at construction and keeps any failure in m_readiness. For prehashed ("ED")
 * signatures, add feeds chunks into a BLAKE2b hash. finish checks the package signature and then
 * the global signature over the signature and trusted comment. It is built, fed with add, then
 * finished once; verify_update_signature runs those steps on a package held whole.
 */
#include "framework/updater/signature.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include <sodium.h>

#include "framework/updater/base64.hpp"
#include "framework/utf8_text.hpp"
#include "sodium_ready.hpp"

namespace framework::updater {
namespace {

constexpr std::string_view invalid_encoding = "Invalid encoding in minisign data";
constexpr std::string_view unsupported_algorithm = "This signature algorithm is not supported by this implementation";
constexpr std::string_view trusted_comment_prefix = "trusted comment: ";

// m_hash_state is raw storage reinterpreted below as the library's hash state; the build fails if
// that state outgrows 384 bytes.
static_assert(sizeof(crypto_generichash_blake2b_state) <= 384);

// The text of a minisign file given as base64.
Result<std::string> decode_file_text(std::string_view base64_text)
{
    auto bytes = decode_base64(base64_text);
    if (!bytes)
        return failure_of(bytes);
    std::string text(bytes->begin(), bytes->end());
    if (!is_valid_utf8(text))
        return make_error("The signature " + std::string(base64_text)
                          + " could not be decoded, please check if it is a valid base64 string. The signature must be "
                            "the contents of the signature file made by the application's packaging tool, as a string.");
    return text;
}

// Lines ended by a line feed; a carriage return before it is dropped.
std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // Using <= keeps the empty piece after a final line feed: "a\nb\n" gives "a", "b" and "", and
    // empty text gives one empty line.
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// A line of base64 that must decode to exactly `length` bytes.
Result<std::vector<std::uint8_t>> decode_line(std::string_view line, std::size_t length)
{
    auto bytes = decode_base64(line);
    if (!bytes || bytes->size() != length)
        return make_error(std::string(invalid_encoding));
    return bytes;
}

}  // namespace

Result<PublicKey> PublicKey::read(std::string_view base64_text)
{
    auto text = decode_file_text(base64_text);
    if (!text)
        return failure_of(text);
    const std::vector<std::string_view> lines = split_lines(*text);
    // The first line is a free comment and is not read; the second holds 2 algorithm bytes, an
    // 8-byte key id and the 32-byte key, 42 in all.
    if (lines.size() < 2)
        return make_error(std::string(invalid_encoding));
    auto bytes = decode_line(lines[1], 42);
    if (!bytes)
        return failure_of(bytes);
    // Either second byte is accepted on a key; only the signature's second byte decides how the
    // package is checked.
    if ((*bytes)[0] != 'E' || ((*bytes)[1] != 'd' && (*bytes)[1] != 'D'))
        return make_error(std::string(unsupported_algorithm));
    PublicKey key;
    std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
    std::copy_n(bytes->begin() + 10, 32, key.key.begin());
    return key;
}

Result<PackageSignature> PackageSignature::read(std::string_view base64_text)
{
    auto text = decode_file_text(base64_text);
    if (!text)
        return failure_of(text);
    const std::vector<std::string_view> lines = split_lines(*text);
    // Four lines are needed: a comment, the 74-byte signature (2 algorithm bytes, 8-byte key id,
    // 64-byte signature), the trusted comment and the 64-byte global signature.
    if (lines.size() < 4)
        return make_error(std::string(invalid_encoding));
    auto signature_bytes = decode_line(lines[1], 74);
    if (!signature_bytes)
        return failure_of(signature_bytes);
    if (!lines[2].starts_with(trusted_comment_prefix))
        return make_error(std::string(invalid_encoding));
    auto global_bytes = decode_line(lines[3], 64);
    if (!global_bytes)
        return failure_of(global_bytes);

    const std::uint8_t first = (*signature_bytes)[0];
    const std::uint8_t second = (*signature_bytes)[1];
    if (first != 'E' || (second != 'd' && second != 'D'))
        return make_error(std::string(unsupported_algorithm));
    PackageSignature signature;
    // A 'D' marks a signature over the BLAKE2b hash of the package rather than over its bytes.
    signature.is_prehashed = second == 'D';
    std::copy_n(signature_bytes->begin() + 2, 8, signature.key_id.begin());
    std::copy_n(signature_bytes->begin() + 10, 64, signature.signature.begin());
    // Only the text after the prefix is kept; it is what the global signature covers, after the
    // signature bytes.
    signature.trusted_comment = std::string(lines[2].substr(trusted_comment_prefix.size()));
    std::copy_n(global_bytes->begin(), 64, signature.global_signature.begin());
    return signature;
}

StreamingVerifier::StreamingVerifier(std::string_view signature_text, std::string_view public_key_text)
{
    // The library picks its implementations and seeds itself here; without
    // that no signature can be checked, whatever the package holds.
    if (!sodium_ready()) {
        m_readiness = make_error("The signature could not be checked: libsodium failed to initialise");
        return;
    }
    auto key = PublicKey::read(public_key_text);
    if (!key) {
        m_readiness = failure_of(key);
        return;
    }
    auto signature = PackageSignature::read(signature_text);
    if (!signature) {
        m_readiness = failure_of(signature);
        return;
    }
    // Key ids must match before any check. On any early return m_key and m_signature stay unset,
    // and finish reports m_readiness instead of reading them.
    if (signature->key_id != key->key_id) {
        m_readiness = make_error("The signature was created with a different key than the one provided");
        return;
    }
    m_key = *key;
    m_signature = std::move(*signature);
    if (m_signature->is_prehashed) {
        auto* state = reinterpret_cast<crypto_generichash_blake2b_state*>(m_hash_state.data());
        // An unkeyed hash with the largest output, 64 bytes, which is the message finish verifies.
        crypto_generichash_blake2b_init(state, nullptr, 0, crypto_generichash_blake2b_BYTES_MAX);
        m_is_hashing = true;
    }
}

void StreamingVerifier::add(std::span<const std::uint8_t> chunk)
{
    // Chunks are dropped unless a prehashed signature set up hashing, and also after finish has
    // ended it.
    if (!m_is_hashing || chunk.empty())
        return;
    auto* state = reinterpret_cast<crypto_generichash_blake2b_state*>(m_hash_state.data());
    crypto_generichash_blake2b_update(state, chunk.data(), chunk.size());
}

Result<void> StreamingVerifier::finish(std::span<const std::uint8_t> package)
{
    if (!m_readiness)
        return m_readiness;
    const std::string failure = "The signature verification failed";
    bool is_valid = false;
    if (m_signature->is_prehashed) {
        std::array<std::uint8_t, crypto_generichash_blake2b_BYTES_MAX> hash{};
        auto* state = reinterpret_cast<crypto_generichash_blake2b_state*>(m_hash_state.data());
        crypto_generichash_blake2b_final(state, hash.data(), hash.size());
        // The state is final now, so later add calls do nothing.
        m_is_hashing = false;
        is_valid = crypto_sign_verify_detached(m_signature->signature.data(), hash.data(), hash.size(), m_key->key.data())
                   == 0;
    } else {
        is_valid = crypto_sign_verify_detached(m_signature->signature.data(), package.data(), package.size(),
                                               m_key->key.data())
                   == 0;
    }
    if (!is_valid)
        return make_error(failure);

    // The global signature covers the 64 signature bytes followed by the trusted comment, so an
    // edited comment fails here even when the package matched.
    std::vector<std::uint8_t> global_message(m_signature->signature.begin(), m_signature->signature.end());
    global_message.insert(global_message.end(), m_signature->trusted_comment.begin(),
                          m_signature->trusted_comment.end());
    if (crypto_sign_verify_detached(m_signature->global_signature.data(), global_message.data(), global_message.size(),
                                    m_key->key.data())
        != 0)
        return make_error(failure);
    return {};
}

Result<void> verify_update_signature(std::span<const std::uint8_t> package, std::string_view signature_text,
                                     std::string_view public_key_text)
{
    // For a prehashed signature, add hashes the package and finish ignores its argument; otherwise
    // add does nothing and finish checks the bytes passed.
    StreamingVerifier verifier(signature_text, public_key_text);
    verifier.add(package);
    return verifier.finish(package);
}

}  // namespace framework::updater

/*
 * Tests minisign signature checking: verify_update_signature on a whole byte buffer and
 * StreamingVerifier fed in chunks, which must give the same outcome for each input. A key pair, a
 * second key and a 100002-byte package are made once for the whole suite with the minisign tool.
 * The cases cover both signature kinds, tampered packages, edited trusted comments, CRLF line
 * endings, the wrong key, malformed base64, malformed signature and key files, and an empty
 * package.
 */
#include <gtest/gtest.h>

#include "framework/updater/base64.hpp"
#include "framework/updater/signature.hpp"
#include "support.hpp"

using namespace framework::updater;
using namespace updater_test;

namespace {

class SignatureTest : public testing::Test {
protected:
    // Runs once before the suite's first test; the statics are pointers so that the folder and
    // keys are built there and shared by every test. The package of "MZ" plus 100000 bytes spans
    // many 4093-byte streaming chunks.
    static void SetUpTestSuite()
    {
        folder = new TemporaryFolder();
        key = new MinisignKey(MinisignKey::make(folder->path(), "update"));
        other_key = new MinisignKey(MinisignKey::make(folder->path(), "other"));
        package_file = folder->path() / "package.bin";
        package_text = "MZ" + std::string(100000, 'p');
        write_file(package_file, package_text);
    }
    // Deletes in reverse order of creation; the folder goes last and takes the key and signature
    // files with it.
    static void TearDownTestSuite()
    {
        delete other_key;
        delete key;
        delete folder;
    }

    // Expects valid base64: it reads value() without checking, so it is used only on inputs that
    // decode.
    static std::string decoded(const std::string& base64)
    {
        const auto bytes = decode_base64(base64).value();
        return std::string(bytes.begin(), bytes.end());
    }

    // Returns "ok" or the error text of the one-shot verifier, and checks that the streaming
    // verifier gives the same text.
    static std::string verify(const std::string& package, const std::string& signature, const std::string& public_key)
    {
        const auto bytes = bytes_of(package);
        const auto result = verify_update_signature(bytes, signature, public_key);
        // The streaming verifier must agree chunk by chunk.
        StreamingVerifier streaming(signature, public_key);
        // 4093 divides neither the package size nor any power of two. For 100002 bytes the loop
        // makes 24 full chunks (98232 bytes) and one of 1770; for an empty package it adds
        // nothing.
        for (std::size_t offset = 0; offset < bytes.size(); offset += 4093)
            streaming.add(std::span(bytes).subspan(offset, std::min<std::size_t>(4093, bytes.size() - offset)));
        // finish also receives the whole buffer.
        const auto streamed = streaming.finish(bytes);
        const std::string text = result ? "ok" : result.error().text;
        EXPECT_EQ(streamed ? "ok" : streamed.error().text, text);
        return text;
    }

    static inline TemporaryFolder* folder = nullptr;
    static inline MinisignKey* key = nullptr;
    static inline MinisignKey* other_key = nullptr;
    static inline std::filesystem::path package_file;
    static inline std::string package_text;
};

TEST_F(SignatureTest, BothKindsVerifyAndCatchTampering)
{
    // false makes a prehashed signature and true a legacy one over the raw bytes; the trace names
    // the failing kind.
    for (const bool is_legacy : {false, true}) {
        SCOPED_TRACE(is_legacy ? "legacy" : "prehashed");
        const std::string signature = key->sign(package_file, is_legacy);
        // The decoded signature file has to start with the untrusted comment line.
        EXPECT_EQ(decoded(signature).substr(0, 19), "untrusted comment: ");
        EXPECT_EQ(verify(package_text, signature, key->public_key_base64), "ok");

        std::string flipped = package_text;
        // Flipping one bit at offset 50000 lands inside the 13th streaming chunk, away from any
        // chunk boundary.
        flipped[50000] ^= 0x01;
        EXPECT_EQ(verify(flipped, signature, key->public_key_base64), "The signature verification failed");
        EXPECT_EQ(verify(package_text + "x", signature, key->public_key_base64), "The signature verification failed");

        std::string edited = decoded(signature);
        // Changes one character of the trusted comment; the signature must then fail, so the
        // comment counts as signed content.
        edited.replace(edited.find("timestamp:"), 10, "timestamp;");
        EXPECT_EQ(verify(package_text, base64_encode(edited), key->public_key_base64),
                  "The signature verification failed");

        // Rewrites every LF as CRLF; the result must still verify.
        std::string crlf;
        for (const char character : decoded(signature))
            crlf += character == '\n' ? std::string("\r\n") : std::string(1, character);
        EXPECT_EQ(verify(package_text, base64_encode(crlf), key->public_key_base64), "ok");

        // A signature made with a different key is reported by a message of its own rather than as
        // a failed verification.
        EXPECT_EQ(verify(package_text, signature, other_key->public_key_base64),
                  "The signature was created with a different key than the one provided");
        // The signature file text that is not base64-encoded fails while decoding, before any
        // check of the signature.
        EXPECT_EQ(verify(package_text, decoded(signature), key->public_key_base64).substr(0, 15), "Invalid symbol ");
    }
}

TEST_F(SignatureTest, MalformedKeysAndSignatures)
{
    const std::string signature = key->sign(package_file, false);
    const std::string text = decoded(signature);
    // Splits on '\n' and keeps the piece after the last newline, so "a\nb\n" gives {"a", "b", ""}.
    const auto lines_of = [](const std::string& whole) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end; (end = whole.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(whole.substr(start, end - start));
        lines.push_back(whole.substr(start));
        return lines;
    };
    const auto lines = lines_of(text);
    // Replaces one line of the decoded signature file, joins the lines again with '\n' and
    // re-encodes, so that each case breaks exactly one line.
    const auto with_line = [&](std::size_t index, const std::string& replacement) {
        auto copy = lines;
        copy[index] = replacement;
        std::string joined;
        for (std::size_t i = 0; i < copy.size(); ++i)
            joined += (i ? "\n" : "") + copy[i];
        return base64_encode(joined);
    };
    // Changes the second byte of the decoded signature line, which the verifier then rejects as an
    // unsupported algorithm.
    auto signature_bytes = decode_base64(lines[1]).value();
    signature_bytes[1] = 'x';
    const std::string unknown_algorithm(signature_bytes.begin(), signature_bytes.end());
    const std::string public_text = decoded(key->public_key_base64);
    const auto public_lines = lines_of(public_text);

    const std::string invalid = "Invalid encoding in minisign data";
    // Each case damages one thing: the signature file cut to two lines, a signature line too short
    // or not base64, a trusted comment line without its content or with the wrong prefix, or a
    // third line repeating the signature. Then come outer base64 of bad length, missing padding, a
    // bad last symbol, and a string that decodes but is no signature file.
    const std::pair<std::string, std::string> signature_cases[] = {
        {base64_encode(lines[0] + "\n" + lines[1]), invalid},
        {with_line(1, "AAAA"), invalid},
        {with_line(1, "not base64!"), invalid},
        {with_line(2, "trusted comment:"), invalid},
        {with_line(2, "comment: x"), invalid},
        {with_line(3, lines[1]), invalid},
        {with_line(1, base64_encode(unknown_algorithm)), "This signature algorithm is not supported by this implementation"},
        {"Zm9vY", "Invalid input length: 5"},
        {"Zg", "Invalid padding"},
        {"Zh==", "Invalid last symbol 104, offset 1."},
        {"/w==",
         "The signature /w== could not be decoded, please check if it is a valid base64 string. The signature must be "
         "the contents of the signature file made by the application's packaging tool, as a string."},
    };
    for (const auto& [bad_signature, message] : signature_cases)
        EXPECT_EQ(verify(package_text, bad_signature, key->public_key_base64), message) << decoded(bad_signature);

    // Changes the first byte of the decoded public key line, which the verifier then rejects as an
    // unsupported algorithm.
    auto key_bytes = decode_base64(public_lines[1]).value();
    key_bytes[0] = 'R';
    // Key cases: the comment line alone, a key line missing its first four base64 characters, the
    // changed algorithm, and the key file text passed without base64 encoding.
    const std::pair<std::string, std::string> key_cases[] = {
        {base64_encode(public_lines[0]), invalid},
        {base64_encode(public_lines[0] + "\n" + public_lines[1].substr(4)), invalid},
        {base64_encode(public_lines[0] + "\n" + base64_encode(std::string(key_bytes.begin(), key_bytes.end()))),
         "This signature algorithm is not supported by this implementation"},
        {public_text, "Invalid symbol 32, offset 9."},
    };
    for (const auto& [bad_key, message] : key_cases)
        EXPECT_EQ(verify(package_text, signature, bad_key), message);
}

TEST_F(SignatureTest, EmptyPackageAndEmptyTrustedComment)
{
    // The empty file is signed in both modes; with no bytes the streaming loop in verify adds
    // nothing.
    const auto empty_file = folder->path() / "empty.bin";
    write_file(empty_file, "");
    for (const bool is_legacy : {false, true}) {
        // The empty trusted comment is passed to minisign as an empty quoted argument.
        const std::string signature = key->sign(empty_file, is_legacy, "");
        EXPECT_EQ(verify("", signature, key->public_key_base64), "ok");
        // A single added byte must break the signature of the empty package.
        EXPECT_EQ(verify("x", signature, key->public_key_base64), "The signature verification failed");
    }
}

}  // namespace

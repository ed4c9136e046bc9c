/*
 * Checks decode_base64 on canonical text and on the exact error text for malformed input. A bad
 * symbol is reported by its byte value and offset, for example the space in "untrusted comment: x"
 * is 32 at offset 9. A length of 5 is rejected on length alone. Padding in the wrong amount or
 * place, and a last symbol whose leftover bits are set, each have their own text.
 */
#include <gtest/gtest.h>

#include "framework/updater/base64.hpp"

using framework::updater::decode_base64;

namespace {

TEST(Base64, DecodesCanonicalText)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"Zg==", "f"}, {"Zm8=", "fo"}, {"Zm9v", "foo"}, {"Zm9vYmFy", "foobar"}, {"+/8=", "\xfb\xff"},
    };
    for (const auto& [text, expected] : cases) {
        const auto bytes = decode_base64(text);
        ASSERT_TRUE(bytes) << text << ": " << bytes.error().text;
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), expected) << text;
    }
}

TEST(Base64, GivesTheDecoderTexts)
{
    const std::pair<const char*, const char*> cases[] = {
        {"untrusted comment: x", "Invalid symbol 32, offset 9."},
        {"Zm9v-A==", "Invalid symbol 45, offset 4."},
        {"Zg==Zg==", "Invalid symbol 90, offset 4."},
        {"Zm9vY", "Invalid input length: 5"},
        {"Zg", "Invalid padding"},
        {"Zg=", "Invalid padding"},
        {"Zg===", "Invalid padding"},
        {"Zm8==", "Invalid padding"},
        {"Zh==", "Invalid last symbol 104, offset 1."},
        {"Zm9=", "Invalid last symbol 57, offset 2."},
        {"Zm9v\n", "Invalid symbol 10, offset 4."},
    };
    for (const auto& [text, message] : cases) {
        const auto bytes = decode_base64(text);
        ASSERT_FALSE(bytes) << text;
        EXPECT_EQ(bytes.error().text, message) << text;
    }
}

}  // namespace

/*
 * Checks lossy UTF-8 conversion, Unicode White_Space detection and the blank test built on it, and
 * how the engine path is derived from a program path. Each test runs a table through one function.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <framework/utf8_text.hpp>

#include "lib/engine.hpp"
#include "lib/white_space.hpp"

namespace {

TEST(Utf8Text, LossyConversionReplacesEachMaximalIllFormedSubpart)
{
    struct Case {
        std::string bytes;
        std::string text;
    };
    // Each maximal ill-formed subpart becomes one U+FFFD. A valid prefix that is cut short counts
    // as one subpart. Bytes that can never begin or continue a valid sequence are replaced one by
    // one: an overlong lead, a surrogate second byte, an above-range second byte.
    const std::vector<Case> cases = {
        {"", ""},
        {"plain ascii", "plain ascii"},
        {"工作台 é 😀", "工作台 é 😀"},
        {"a\x80" "b", "a\uFFFDb"},
        {"\xff\xfe", "\uFFFD\uFFFD"},
        {"\xf0\x9f\x98", "\uFFFD"},          // a cut 4-byte sequence is one subpart
        {"\xf0\x9f\x98" "x", "\uFFFDx"},
        {"\xc0\xaf", "\uFFFD\uFFFD"},        // overlong form
        {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate
        {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xe6\x97", "\uFFFD"},
    };
    for (const auto& row : cases)
        EXPECT_EQ(framework::to_utf8_lossy(row.bytes), row.text) << row.text;
}

TEST(WhiteSpace, BlankMeansOnlyWhiteSpace)
{
    const std::vector<char32_t> white_space = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000,
                                               0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t code_point : white_space)
        EXPECT_TRUE(is_unicode_white_space(code_point)) << std::hex << static_cast<unsigned>(code_point);
    // Neighbours of those ranges and look-alikes such as zero width space 0x200B, word joiner
    // 0x2060 and 0xFEFF must not count.
    const std::vector<char32_t> others = {0x00, 0x08, 0x0E, 0x1F, 0x21, 0x84, 0x86, 0x180E, 0x1FFF,
                                          0x200B, 0x2027, 0x202A, 0x2060, 0x3001, 0xFEFF};
    for (char32_t code_point : others)
        EXPECT_FALSE(is_unicode_white_space(code_point)) << std::hex << static_cast<unsigned>(code_point);

    // An empty string counts as blank.
    EXPECT_TRUE(is_blank(""));
    EXPECT_TRUE(is_blank(" \t\u3000\u00a0"));
    EXPECT_FALSE(is_blank(" x "));
    EXPECT_FALSE(is_blank(" \xa0"));  // a stray continuation byte, not U+00A0
    EXPECT_FALSE(is_blank("\xe3\x80"));  // a cut U+3000
}

TEST(EnginePath, JoinsTheProgramFolderWithEngineAndFileName)
{
    struct Case {
        std::string executable;
        std::string path;
    };
    // The engine path is the program's folder plus engine/jiv-engine.exe. Bad bytes in the folder
    // go through the same lossy conversion as above.
    const std::vector<Case> cases = {
        {"/opt/pemmel/tarno-tools", "/opt/pemmel/engine/jiv-engine.exe"},
        {"/opt/工作台 é/tarno-tools", "/opt/工作台 é/engine/jiv-engine.exe"},
        {"/opt/bad\xff\xfe" "name/tarno-tools", "/opt/bad\uFFFD\uFFFDname/engine/jiv-engine.exe"},
        {"/tarno-tools", "/engine/jiv-engine.exe"},
        {"tarno-tools", "engine/jiv-engine.exe"},  // no folder: relative to the current one
        {"", "engine/jiv-engine.exe"},             // the program's path is unknown
    };
    for (const auto& row : cases)
        EXPECT_EQ(engine_exe_path_for(row.executable), row.path) << row.executable;
}

TEST(EnginePath, OfThisProgramIsBesideIt)
{
    const std::string path = engine_exe_path();
    const std::string ending = "/engine/jiv-engine.exe";
    ASSERT_GT(path.size(), ending.size());
    // The running program's path is absolute, so the result starts with /.
    EXPECT_EQ(path.substr(0, 1), "/");
    EXPECT_EQ(path.substr(path.size() - ending.size()), ending);
}

}  // namespace

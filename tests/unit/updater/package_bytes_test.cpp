/*
 * Checks PackageBytes, which keeps appended package bytes in a temporary file with no name, and
 * UnnamedFile beneath it. Filled builds a 3'000'017-byte package from numbered_bytes and keeps the
 * plain bytes to compare against reads, copies and the stored file. TemporaryFolderScope points
 * TMPDIR at a private folder. descriptors_into then finds, through /proc/self/fd, the one file the
 * package opens. The tests show that this file has no name, that its bytes differ from the plain
 * ones and that it closes with the package.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "framework/os/unnamed_file.hpp"
#include "framework/updater/package_bytes.hpp"

namespace {

namespace fs = std::filesystem;
using framework::os::UnnamedFile;
using framework::updater::PackageBytes;

// Byte i is (7·i + i/251) mod 256, so 0, 7, 14, … and index 251 gives 1758 mod 256 = 222; the
// i/251 term keeps bytes 256 apart from being equal, so a read from a shifted offset shows up as a
// mismatch.
std::vector<std::uint8_t> numbered_bytes(std::size_t count)
{
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t index = 0; index < count; ++index)
        bytes[index] = static_cast<std::uint8_t>(index * 7 + index / 251);
    return bytes;
}

// A package of ~3 MiB appended in uneven chunks, and the same bytes kept apart.
struct Filled {
    PackageBytes package;
    std::vector<std::uint8_t> expected = numbered_bytes(3'000'017);

    Filled()
    {
        // Chunks that end off the keystream's 64-byte blocks.
        for (std::size_t offset = 0; offset < expected.size(); offset += 65'521) {
            // With 65'521-byte chunks (1023·64 + 49) there are 46 appends, and the last is
            // 3'000'017 − 45·65'521 = 51'572 bytes.
            const std::size_t length = std::min<std::size_t>(65'521, expected.size() - offset);
            const auto appended = package.append(std::span(expected.data() + offset, length));
            // A failed append is reported but doesn't stop the loop; the size check in the tests
            // then fails too.
            EXPECT_TRUE(appended) << appended.error().text;
        }
    }
};

// A fresh folder that is the system's temporary folder while it lives.
class TemporaryFolderScope {
public:
    TemporaryFolderScope()
    {
        // Kept so the destructor can put back the caller's TMPDIR, or unset it if there was none.
        if (const char* previous = std::getenv("TMPDIR"))
            m_previous = previous;
        fs::create_directories(m_path);
        // The package tests below expect PackageBytes to place its file here while TMPDIR points
        // at this folder.
        setenv("TMPDIR", m_path.c_str(), 1);
    }
    ~TemporaryFolderScope()
    {
        if (m_previous)
            setenv("TMPDIR", m_previous->c_str(), 1);
        else
            unsetenv("TMPDIR");
        // Runs after TMPDIR is restored and takes whatever the test left in the folder.
        fs::remove_all(m_path);
    }
    [[nodiscard]] const fs::path& path() const { return m_path; }

private:
    // Computed before the constructor body sets TMPDIR, so the folder lies inside the previous
    // temporary folder; it is named by process id, so only one scope at a time fits a process.
    fs::path m_path = fs::temp_directory_path() / ("package-bytes-" + std::to_string(getpid()));
    std::optional<std::string> m_previous;
};

// This process's open descriptors that lead to a file in `folder`, named or not.
std::vector<fs::path> descriptors_into(const fs::path& folder)
{
    std::vector<fs::path> found;
    // /proc/self/fd holds one symbolic link per open descriptor, which ties this to Linux; a link
    // whose target can't be read is skipped.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = fs::read_symlink(entry.path(), error);
        // The trailing "/" keeps a sibling such as ".../package-bytes-123x" from matching; a file
        // without a name still shows its folder in the link target, which is how unnamed files are
        // found.
        if (!error && target.string().starts_with(folder.string() + "/"))
            found.push_back(entry.path());
    }
    return found;
}

// Reading through a /proc/self/fd link reopens that descriptor's file, which lets the tests see an
// unnamed file's bytes.
std::vector<std::uint8_t> contents_of(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), {}};
}

TEST(PackageBytes, ReadsGiveTheBytesInTheOrderAppended)
{
    Filled filled;
    ASSERT_EQ(filled.package.size(), filled.expected.size());
    // Reads that begin on and off the keystream's blocks and the copy's 1 MiB
    // blocks, across them, and up to the very end.
    const struct {
        std::size_t offset;
        std::size_t length;
    } windows[] = {{0, 1},         {1, 4096},         {63, 2},          {65, 63},
                   {4095, 2},      {1'048'575, 2},    {1'048'513, 130}, {4096, 1'048'576},
                   {1'000'003, 2'000'014}, {0, 3'000'017}};
    // For example {1'048'513, 130} starts 63 bytes before the 1 MiB mark 1'048'576 and ends 67
    // past it, and {1'000'003, 2'000'014} ends exactly at 3'000'017.
    for (const auto& window : windows) {
        std::vector<std::uint8_t> bytes(window.length);
        const auto read = filled.package.read_at(window.offset, bytes);
        ASSERT_TRUE(read) << read.error().text << " at " << window.offset;
        // read_at returns the count of bytes it filled, which must be the whole window when it
        // lies inside the package.
        ASSERT_EQ(*read, window.length);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), filled.expected.begin() + window.offset))
            << "read at " << window.offset << ", " << window.length << " bytes";
    }
    std::vector<std::uint8_t> tail(100);
    // Starting 40 bytes before the end with a 100-byte buffer gives a short count of 40, not an
    // error; only tail's first 40 bytes are checked.
    const auto read = filled.package.read_at(filled.expected.size() - 40, tail);
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ(*read, 40u) << "a read stops at the end";
    EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + 40, filled.expected.end() - 40));
    // A read wholly past the end succeeds with 0 rather than failing.
    const auto beyond = filled.package.read_at(filled.expected.size() + 4096, tail);
    ASSERT_TRUE(beyond) << beyond.error().text;
    EXPECT_EQ(*beyond, 0u);

    const auto whole = filled.package.read_all();
    ASSERT_TRUE(whole) << whole.error().text;
    EXPECT_EQ(*whole, filled.expected);
    // A package with nothing appended reads as an empty vector, not an error.
    const auto nothing = PackageBytes().read_all();
    ASSERT_TRUE(nothing) << nothing.error().text;
    EXPECT_TRUE(nothing->empty());
}

TEST(PackageBytes, CopiesIntoANewFileOnly)
{
    const auto folder = fs::temp_directory_path() / ("package-bytes-copy-" + std::to_string(getpid()));
    fs::create_directories(folder);
    Filled filled;
    const auto copy = folder / "copy.bin";
    // Mode 0700 is expected to come out as owner read, write and execute, as checked below.
    ASSERT_TRUE(filled.package.copy_to_new_file(copy, 0700));
    EXPECT_EQ(contents_of(copy), filled.expected);
    EXPECT_EQ(fs::status(copy).permissions(), fs::perms::owner_all);
    EXPECT_FALSE(filled.package.copy_to_new_file(copy, 0700)) << "an existing file is never overwritten";

    const auto empty_copy = folder / "empty.bin";
    // An empty package still creates the file, with size 0.
    ASSERT_TRUE(PackageBytes().copy_to_new_file(empty_copy, 0600));
    EXPECT_EQ(fs::file_size(empty_copy), 0u);
    fs::remove_all(folder);
}

TEST(PackageBytes, TheStoredFileIsSealedAndGoesWithThePackage)
{
    TemporaryFolderScope temporary;
    // Held in an optional so reset() can destroy the package partway through the test.
    std::optional<Filled> filled(std::in_place);
    const auto descriptors = descriptors_into(temporary.path());
    ASSERT_EQ(descriptors.size(), 1u) << "the package is kept in one file in the temporary folder";
    EXPECT_TRUE(fs::is_empty(temporary.path())) << "the file has no name there";
    // Only the owner may read or write the stored file.
    EXPECT_EQ(fs::status(descriptors.front()).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    const auto stored = contents_of(descriptors.front());
    ASSERT_EQ(stored.size(), filled->expected.size());
    // With 3'000'017 bytes, chance matches come to about 3'000'017 / 256 ≈ 11'719, well under the
    // limit of 3'000'017 / 100 = 30'000, while storing the plain bytes would match all of them.
    std::size_t same = 0;
    for (std::size_t index = 0; index < stored.size(); ++index)
        same += stored[index] == filled->expected[index];
    // A keystream matches about one byte in 256 by chance.
    EXPECT_LT(same, stored.size() / 100) << "the stored bytes are the package's own";

    // Destroying the package must close its descriptor; with no name left, the file's space is
    // released with it.
    filled.reset();
    EXPECT_TRUE(descriptors_into(temporary.path()).empty()) << "the file is closed with the package";
    EXPECT_TRUE(fs::is_empty(temporary.path()));
}

TEST(UnnamedFile, MadeByNameAndUnlinkedWhereUnnamedFilesAreRefused)
{
    TemporaryFolderScope temporary;
    // create_then_unlink makes a named file and removes the name, so the folder is already empty
    // when it returns.
    auto file = UnnamedFile::create_then_unlink(temporary.path());
    ASSERT_TRUE(file) << file.error().text;
    EXPECT_TRUE(fs::is_empty(temporary.path()));
    const auto descriptors = descriptors_into(temporary.path());
    ASSERT_EQ(descriptors.size(), 1u);
    EXPECT_EQ(fs::status(descriptors.front()).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    const std::string text = "written, then read back";
    // Bytes appended through the descriptor read back from offset 0, though the file no longer has
    // a name.
    ASSERT_TRUE(file->append(std::as_bytes(std::span(text))));
    std::string read(text.size(), '\0');
    const auto count = file->read_at(0, std::as_writable_bytes(std::span(read)));
    ASSERT_TRUE(count) << count.error().text;
    EXPECT_EQ(read, text);
}

TEST(UnnamedFile, FailuresCarryTheSystemText)
{
    const fs::path missing = fs::temp_directory_path() / ("no-such-folder-" + std::to_string(getpid()));
    // Both ways of creating fail on a missing folder with the same text: the system message
    // followed by errno 2.
    const auto unnamed = UnnamedFile::create(missing);
    ASSERT_FALSE(unnamed);
    EXPECT_EQ(unnamed.error().text, "No such file or directory (os error 2)");
    const auto named = UnnamedFile::create_then_unlink(missing);
    ASSERT_FALSE(named);
    EXPECT_EQ(named.error().text, "No such file or directory (os error 2)");
}

}  // namespace

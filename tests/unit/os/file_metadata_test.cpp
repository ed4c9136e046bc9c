/*
 * Builds a scratch folder that holds a file, a second file, a symbolic link to the first file and
 * a hard link to it. It opens the first file and the folder, then asks is_file_named whether each
 * name in the folder refers to the open file. Finally it renames the second file over the first
 * file's name and expects that name no longer to count.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

#include "framework/os/file_metadata.hpp"
#include "framework/os/owned_descriptor.hpp"

namespace fs = std::filesystem;
namespace os = framework::os;

// The check that keeps the unnamed-file fallback from unlinking a file renamed
// onto the name it made: only the open file's own names count, and a file
// swapped in under the name is told apart.
TEST(FileNamed, TellsTheOpenFileFromWhatElseHasItsName)
{
    // The process id in the folder name keeps parallel runs apart; remove_all clears leftovers
    // from an earlier run.
    const fs::path folder = testing::TempDir() + "file-named-" + std::to_string(getpid());
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / "made") << "made";
    std::ofstream(folder / "other") << "other";
    fs::create_symlink("made", folder / "link");
    fs::create_hard_link(folder / "made", folder / "hard");
    const os::OwnedDescriptor made(::open((folder / "made").c_str(), O_RDONLY | O_CLOEXEC));
    // O_PATH gives a descriptor used only to look names up relative to the folder.
    const os::OwnedDescriptor folder_descriptor(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(made.is_open() && folder_descriptor.is_open());

    struct Row {
        const char* name;
        std::optional<bool> is_named;  // nothing: fails with `failure`
        std::string failure;
    };
    // The hard link counts as the same file, while the symbolic link is expected to count as
    // another, so a link is not followed.
    const Row rows[] = {
        {"made", true, ""},
        {"hard", true, ""},
        {"other", false, ""},
        {"link", false, ""},
        {"missing", std::nullopt, "No such file or directory (os error 2)"},
    };
    for (const Row& row : rows) {
        const auto named = os::is_file_named(made.get(), folder_descriptor.get(), row.name);
        if (!row.is_named) {
            ASSERT_FALSE(named) << row.name;
            EXPECT_EQ(named.error().text, row.failure) << row.name;
            continue;
        }
        ASSERT_TRUE(named) << row.name << ": " << named.error().text;
        EXPECT_EQ(*named, *row.is_named) << row.name;
    }

    // After the rename, the name points at the other file while the first file stays open under
    // its old descriptor.
    fs::rename(folder / "other", folder / "made");
    const auto after_swap = os::is_file_named(made.get(), folder_descriptor.get(), "made");
    ASSERT_TRUE(after_swap) << after_swap.error().text;
    EXPECT_FALSE(*after_swap) << "the file renamed onto the name is another";
    fs::remove_all(folder);
}

/*
 * Integration tests for launch_installer. Each test writes an archive or raw package, launches it
 * for a fixed AvailableUpdate under a fresh TemporaryFolder that is also TMPDIR, and reads what
 * the started script recorded in the file named by INSTALLER_OUTPUT. The ExitCleanup given to each
 * launch logs its two hooks into cleanup_steps, so tests see whether the run hook ran and whether
 * take back followed a failed start. SYSTEMROOT and PATH are set per test to choose where msiexec
 * is found, and updater_folders lists the folders the launcher made.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "framework/os/process.hpp"
#include "framework/updater/installer.hpp"
#include "support.hpp"

using namespace framework::updater;
using namespace updater_test;

namespace {

// Run as the installer, this script records its arguments, joined by spaces, in the file named by
// INSTALLER_OUTPUT.
constexpr const char* recording_installer = "#!/bin/sh\nprintf '%s' \"$*\" > \"$INSTALLER_OUTPUT\"\n";

class InstallTest : public testing::Test {
protected:
    void SetUp() override
    {
        temporary = std::make_unique<TemporaryFolder>();
        // The launcher makes its folders under TMPDIR, so updater_folders only sees this test's.
        setenv("TMPDIR", temporary->path().c_str(), 1);
        output = temporary->path() / "installer-output.txt";
        setenv("INSTALLER_OUTPUT", output.c_str(), 1);
        // Cleared so msiexec is looked up on PATH unless a test sets it.
        unsetenv("SYSTEMROOT");
        update.application_name = "app";
        update.version = "3.4.0";
        update.install_mode = "passive";
        // Only the entries after the first reach the installer, after /ARGS, with the one holding
        // a space quoted.
        update.program_arguments = {"/opt/app/shell", "--mode=a b", "C:\\x\\"};
    }
    void TearDown() override
    {
        // Environment variables are process-wide, so they are removed to leave later tests
        // unaffected.
        unsetenv("TMPDIR");
        unsetenv("INSTALLER_OUTPUT");
        unsetenv("SYSTEMROOT");
    }

    // Starts the installer, waits for it and gives its recorded parameter text,
    // or the error text.
    std::string launch(const std::string& package)
    {
        // The first hook logs run and the second take back; the tests show take back only after a
        // start that failed.
        const ExitCleanup cleanup{[this] { cleanup_steps.emplace_back("run"); },
                                  [this] { cleanup_steps.emplace_back("take back"); }};
        auto started = launch_installer(update, package_of(package), cleanup);
        if (!started)
            return "error: " + started.error().text;
        // Waiting for the child means the output file is complete before it is read.
        const auto exit_code = framework::os::wait_for_exit(*started);
        EXPECT_TRUE(exit_code && *exit_code == 0);
        return read_file(output);
    }

    // The updater folders made under the temporary folder.
    std::vector<std::filesystem::path> updater_folders() const
    {
        std::vector<std::filesystem::path> folders;
        for (const auto& entry : std::filesystem::directory_iterator(temporary->path())) {
            // Matched by prefix; the random suffix is checked by the first test.
            if (entry.path().filename().string().starts_with("app-3.4.0-updater-"))
                folders.push_back(entry.path());
        }
        return folders;
    }

    std::unique_ptr<TemporaryFolder> temporary;
    std::filesystem::path output;
    AvailableUpdate update;
    // The clean-up's steps, in order.
    std::vector<std::string> cleanup_steps;
};

TEST_F(InstallTest, ZipInstallerIsStartedWithTheParameterList)
{
    const std::string zip = make_zip({{"readme.txt", "read me"}, {"setup.exe", recording_installer}});
    EXPECT_EQ(launch(zip), "/P /UPDATE /R /ARGS \"--mode=a b\" C:\\x\\");
    // A successful start runs only the first hook.
    EXPECT_EQ(cleanup_steps, std::vector<std::string>{"run"});
    const auto folders = updater_folders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(std::regex_match(folders[0].filename().string(), std::regex("app-3\\.4\\.0-updater-[A-Za-z0-9]{6}")));
    // The whole archive is extracted, not just the installer.
    EXPECT_EQ(read_file(folders[0] / "readme.txt"), "read me");
}

TEST_F(InstallTest, ZipWithoutATopLevelInstaller)
{
    // The installer is found only as setup.exe, exactly so spelled, at the archive's top level:
    // nested, upper-case or with a further extension it is not found.
    const std::vector<std::vector<ZipEntry>> archives = {
        {{"folder", "", ZipEntry::Kind::folder}, {"folder/setup.exe", recording_installer}},
        {{"SETUP.EXE", recording_installer}, {"readme.txt", "x"}},
        {{"setup.exe.txt", "x"}},
    };
    for (const auto& entries : archives) {
        EXPECT_EQ(launch(make_zip(entries)), "error: binary for the current target not found in the archive");
        // No start was attempted, so neither hook ran.
        EXPECT_TRUE(cleanup_steps.empty());
    }
}

TEST_F(InstallTest, CompoundFileGoesToMsiexecUnderSystemRoot)
{
    const auto system32 = temporary->path() / "windows" / "System32";
    std::filesystem::create_directories(system32);
    write_file(system32 / "msiexec.exe", recording_installer, true);
    setenv("SYSTEMROOT", (temporary->path() / "windows").c_str(), 1);

    // The eight leading bytes choose the msiexec path; the rest of the package is arbitrary.
    const std::string package = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "msi body";
    update.program_arguments = {"/opt/app/shell"};
    const std::string text = launch(package);
    const auto folders = updater_folders();
    ASSERT_EQ(folders.size(), 1u);
    const auto installer = folders[0] / "app-3.4.0-installer.msi";
    // msiexec gets the written .msi path, install_mode as /passive, and an empty LAUNCHAPPARGS
    // because program_arguments holds only its first entry.
    EXPECT_EQ(text, "/i \"" + installer.string() + "\" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"");
    EXPECT_EQ(read_file(installer), package);

    // A SYSTEMROOT that is not Unicode text counts as unset: msiexec comes from PATH.
    setenv("SYSTEMROOT", "C:\\Win\xff", 1);
    // Saved so PATH can be put back after msiexec is found through it.
    const std::string path = std::getenv("PATH");
    setenv("PATH", system32.c_str(), 1);
    std::filesystem::remove(output);
    EXPECT_TRUE(launch(package).starts_with("/i \"")) << "msiexec from PATH";
    setenv("PATH", path.c_str(), 1);
}

TEST_F(InstallTest, FailedStartDeletesTheWrittenInstaller)
{
    // An executable of the other platform cannot start here: the start fails
    // with the system error text after the clean-up hook ran.
    const std::string package = "MZ\x90\x00 not a program here";
    // The start fails after the run hook, then take back runs and the written installer is
    // deleted, leaving the updater folder empty.
    EXPECT_EQ(launch(package), "error: Exec format error (os error 8)");
    EXPECT_EQ(cleanup_steps, (std::vector<std::string>{"run", "take back"}));
    const auto folders = updater_folders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(std::filesystem::is_empty(folders[0]));

    // msiexec missing from PATH when SYSTEMROOT is not set.
    const std::string path = std::getenv("PATH");
    setenv("PATH", temporary->path().c_str(), 1);
    EXPECT_EQ(launch(std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)), "error: No such file or directory (os error 2)");
    setenv("PATH", path.c_str(), 1);
    // Each failed start adds both hooks, so two failures give four steps.
    EXPECT_EQ(cleanup_steps, (std::vector<std::string>{"run", "take back", "run", "take back"}));
}

TEST_F(InstallTest, PackagesOfNoKnownKindWriteNothing)
{
    // One byte, plain text and an empty package match no known kind, so no folder is made and no
    // hook runs.
    for (const std::string& package : {std::string("M"), std::string("just some text"), std::string()}) {
        EXPECT_EQ(launch(package), "error: invalid updater binary format");
    }
    EXPECT_TRUE(updater_folders().empty());
    EXPECT_TRUE(cleanup_steps.empty());
}

TEST_F(InstallTest, ArchiveEntriesEscapingTheFolderAreRefused)
{
    // Each row names the entry expected to be refused: a link pointing outside or to an absolute
    // path is refused itself, and a file is refused when it would be written through a link, even
    // one pointing inside.
    struct Case {
        const char* name;
        std::vector<ZipEntry> entries;
        const char* refused_entry;
    } cases[] = {
        {"parent path", {{"../evil.exe", recording_installer}}, "../evil.exe"},
        {"nested parent path", {{"a/../../evil.exe", recording_installer}}, "a/../../evil.exe"},
        {"absolute path", {{"/tmp/evil.exe", recording_installer}}, "/tmp/evil.exe"},
        {"link out, then through it",
         {{"out", "..", ZipEntry::Kind::symbolic_link}, {"out/evil.exe", recording_installer}},
         "out"},
        {"absolute link", {{"setup.exe", "/bin/sh", ZipEntry::Kind::symbolic_link}}, "setup.exe"},
        {"write through an inner link",
         {{"inner", "sub", ZipEntry::Kind::symbolic_link}, {"inner/setup.exe", recording_installer}},
         "inner/setup.exe"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(launch(make_zip(row.entries)),
                  std::string("error: archive entry `") + row.refused_entry
                      + "` would be extracted outside the temporary folder")
            << row.name;
        // After a refusal neither the escaping file nor any installer output may exist.
        EXPECT_FALSE(std::filesystem::exists(temporary->path() / "evil.exe")) << row.name;
        EXPECT_FALSE(std::filesystem::exists(output)) << row.name;
    }
    EXPECT_TRUE(cleanup_steps.empty());
}

TEST_F(InstallTest, DamagedArchiveGivesTheReaderText)
{
    const std::string zip = make_zip({{"setup.exe", recording_installer}});
    // Half an archive must fail in the archive reader; only the prefix and a non-empty reason are
    // checked, since the wording is the reader's.
    const std::string text = launch(zip.substr(0, zip.size() / 2));
    EXPECT_TRUE(text.starts_with("error: ")) << text;
    EXPECT_NE(text, "error: ");
    EXPECT_FALSE(std::filesystem::exists(output));
    // Only the first seven characters of the result are compared here.
    EXPECT_EQ(launch(std::string("PK\x03\x04", 4) + std::string(100, '\xff')).substr(0, 7), "error: ");
    EXPECT_TRUE(cleanup_steps.empty());
}

}  // namespace

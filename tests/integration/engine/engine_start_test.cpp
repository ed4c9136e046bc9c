// The engine's location and start with real processes: the probe program is
// copied into a folder of its own, the engine is a stub script that records how
// it was started, and the probe runs with another folder as its working folder.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

// Passed to posix_spawn so the probe inherits the test's environment, including the
// ENGINE_RECORD_DIR set in SetUp, which the probe passes on to the stub engine; the stub's records
// depend on that.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Records its argument count and working folder in ENGINE_RECORD_DIR (whose
// presence shows the environment was inherited) and greets on the inherited
// standard output.
constexpr const char* stub_engine = R"(#!/bin/sh
printf 'engine says hello\n'
record="$ENGINE_RECORD_DIR/$$"
{ printf '%s\n' "$#"; pwd -P; } > "$record.part" && mv "$record.part" "$record"
)";

// Each test gets a new temporary root holding a work folder, a records folder and the probe copies
// that the test installs.
class EngineStart : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/engine-start-XXXXXX";
        // mkdtemp replaces the XXXXXX in the array itself. ASSERT_NE ends SetUp, and with it the
        // test, if no folder could be made.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_work = m_root / "work";
        m_records = m_root / "records";
        fs::create_directories(m_work);
        fs::create_directories(m_records);
        // The value is overwritten on each SetUp, so stubs always record into the current test's
        // folder.
        setenv("ENGINE_RECORD_DIR", m_records.c_str(), 1);
    }

    void TearDown() override { fs::remove_all(m_root); }

    // Copies the probe into root/<folder> and gives the copy's path.
    fs::path install_shell(const std::string& folder)
    {
        const fs::path shell = m_root / folder;
        fs::create_directories(shell);
        // The copy is named tarno-tools, and the tests expect its engine path to be
        // shell/engine/jiv-engine.exe under this folder. copy_file fails if the target already
        // exists, so each folder name can be installed only once per test.
        fs::copy_file(ENGINE_PROBE_PATH, shell / "tarno-tools");
        return shell;
    }

    static void write_file(const fs::path& path, const std::string& content, fs::perms permissions)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << content;
        // Permissions are set after writing. owner_all makes the stub executable, and owner_read |
        // owner_write gives a file that cannot be run.
        fs::permissions(path, permissions);
    }

    // Runs the probe in the work folder and gives its output lines (the stub
    // engines' greetings included, since they share its standard output).
    std::vector<std::string> run_probe(const fs::path& shell, int starts)
    {
        int pipe_ends[2];
        EXPECT_EQ(pipe(pipe_ends), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The pipe's write end becomes the probe's standard output, and the read end is closed in
        // the probe. The pipe then reaches end of file only when the probe and every stub engine
        // that inherited that output have closed it.
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
        // The probe runs in the work folder, away from its own folder, so the records can show
        // which working folder the engine got.
        posix_spawn_file_actions_addchdir_np(&actions, m_work.c_str());
        const std::string program = (shell / "tarno-tools").string();
        const std::string count = std::to_string(starts);
        char* arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>(count.c_str()), nullptr};
        pid_t process = 0;
        const int spawned = posix_spawn(&process, program.c_str(), &actions, nullptr, arguments, environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its own write end, or the read loop below would never see end of
        // file.
        close(pipe_ends[1]);
        EXPECT_EQ(spawned, 0);

        std::string output;
        char buffer[4096];
        for (ssize_t count_read; (count_read = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
            output.append(buffer, static_cast<std::size_t>(count_read));
        close(pipe_ends[0]);
        int status = 0;
        waitpid(process, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        std::vector<std::string> lines;
        std::size_t start = 0;
        // Splits on newlines. A final piece that has no newline is dropped.
        for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(output.substr(start, end - start));
        return lines;
    }

    // The records of finished stub engines: argument count and working folder.
    std::vector<std::pair<std::string, std::string>> records() const
    {
        std::vector<std::pair<std::string, std::string>> found;
        for (const auto& entry : fs::directory_iterator(m_records)) {
            // The stub writes to name.part and then renames the file, so a file without .part is a
            // complete record. A stub still writing is not counted.
            if (entry.path().extension() == ".part")
                continue;
            std::ifstream file(entry.path());
            std::string argument_count;
            std::string folder;
            std::getline(file, argument_count);
            std::getline(file, folder);
            found.emplace_back(argument_count, folder);
        }
        return found;
    }

    fs::path m_root;
    fs::path m_work;
    fs::path m_records;
};

// Removes every greeting wherever it appears, because the stubs' output interleaves with the
// probe's lines.
std::vector<std::string> without_greetings(std::vector<std::string> lines)
{
    std::erase(lines, "engine says hello");
    return lines;
}

TEST_F(EngineStart, PresentEngineStartsWithoutArgumentsInTheShellsFolder)
{
    // The second name has non-ASCII UTF-8 and a space. The records folder is emptied for each
    // round, because records() reads every file in it.
    for (const std::string folder : {"shell", "工作台 é"}) {
        SCOPED_TRACE(folder);
        fs::remove_all(m_records);
        fs::create_directories(m_records);
        const fs::path shell = install_shell(folder);
        write_file(shell / "engine" / "jiv-engine.exe", stub_engine, fs::perms::owner_all);

        const auto lines = run_probe(shell, 1);
        const auto results = without_greetings(lines);
        // Engine path, outcome of the one start, then the children line.
        ASSERT_EQ(results.size(), 3U);
        EXPECT_EQ(results[0], (shell / "engine" / "jiv-engine.exe").string());
        EXPECT_EQ(results[1], "true");
        EXPECT_EQ(results[2], "children gone");
        EXPECT_EQ(lines.size() - results.size(), 1U) << "the engine writes to the shell's standard output";
        using Records = std::vector<std::pair<std::string, std::string>>;
        // The stub uses pwd -P, which resolves links, so the expected folder is the canonical work
        // folder. "0" means the engine got no arguments.
        EXPECT_EQ(records(), (Records{{"0", fs::canonical(m_work).string()}}));
    }
}

TEST_F(EngineStart, ThreeCallsStartThreeEngines)
{
    const fs::path shell = install_shell("shell");
    write_file(shell / "engine" / "jiv-engine.exe", stub_engine, fs::perms::owner_all);
    const auto results = without_greetings(run_probe(shell, 3));
    EXPECT_EQ(results, (std::vector<std::string>{(shell / "engine" / "jiv-engine.exe").string(), "true", "true",
                                                 "true", "children gone"}));
    EXPECT_EQ(records().size(), 3U);
}

TEST_F(EngineStart, MissingEngineGivesFalse)
{
    const fs::path shell = install_shell("shell");
    // Index 1 is the outcome line. A missing engine gives "false", not an error.
    EXPECT_EQ(run_probe(shell, 1)[1], "false");  // no engine folder
    fs::create_directories(shell / "engine");
    EXPECT_EQ(run_probe(shell, 1)[1], "false");  // an empty engine folder
    fs::create_symlink(m_root / "nowhere", shell / "engine" / "jiv-engine.exe");
    EXPECT_EQ(run_probe(shell, 1)[1], "false");  // a dangling link
}

TEST_F(EngineStart, WhatCannotBeStartedGivesTheSystemErrorText)
{
    struct Case {
        std::string name;
        int error_number;
    };
    // execve gives EACCES for a folder and for a file without execute permission, and ENOEXEC for
    // an executable file with no #! line and no known binary format.
    const std::vector<Case> cases = {{"folder", EACCES}, {"text file", EACCES}, {"executable text file", ENOEXEC}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const fs::path shell = install_shell(row.name);
        const fs::path engine = shell / "engine" / "jiv-engine.exe";
        if (row.name == "folder")
            fs::create_directories(engine);
        else
            write_file(engine, "just some text\n",
                       row.name == "text file" ? fs::perms::owner_read | fs::perms::owner_write : fs::perms::owner_all);

        const auto lines = run_probe(shell, 1);
        ASSERT_GE(lines.size(), 2U);
        // The line must be the fixed prefix, some text and "(os error N)" with the expected errno.
        const std::regex form("^error 拉起引擎失败: .+ \\(os error " + std::to_string(row.error_number) + "\\)$");
        EXPECT_TRUE(std::regex_match(lines[1], form)) << lines[1];
    }
    // No stub ran in any of the three cases.
    EXPECT_TRUE(records().empty());
}

TEST_F(EngineStart, FolderNameThatIsNotUtf8IsReplacedAndNamesNothing)
{
    // The 0xff byte is not valid UTF-8. The probe prints the path with U+FFFD in its place, and
    // gives "false" because the replaced path names no file.
    const fs::path shell = install_shell("bad\xff" "name");
    write_file(shell / "engine" / "jiv-engine.exe", stub_engine, fs::perms::owner_all);
    const auto lines = run_probe(shell, 1);
    ASSERT_GE(lines.size(), 2U);
    EXPECT_EQ(lines[0], (m_root / "bad\uFFFDname" / "engine" / "jiv-engine.exe").string());
    EXPECT_EQ(lines[1], "false");
    EXPECT_TRUE(records().empty());
}

}  // namespace

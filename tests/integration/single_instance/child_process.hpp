#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// A process started by a test, with its own environment and working directory,
// its standard input and output on pipes. The destructor kills what is left.
class ChildProcess {
public:
    struct Options {
        std::vector<std::string> arguments;  // the program path first, as given
        std::map<std::string, std::string> environment;
        std::filesystem::path working_directory;
        // Removes the working directory after entering it, so the child cannot
        // read its own working directory.
        bool remove_working_directory = false;
        // Where standard error goes (appended); the test's own when empty.
        std::filesystem::path standard_error_file;
    };

    explicit ChildProcess(const Options& options);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    [[nodiscard]] pid_t id() const { return m_process; }

    // The next line of standard output without its line feed, or nothing when
    // the output ends or the timeout passes first.
    [[nodiscard]] std::optional<std::string> read_line(std::chrono::milliseconds timeout);

    void write_line(const std::string& line);
    void close_input();
    void send_signal(int signal_number);

    // The exit code (128 + signal for a signal), or nothing while it still runs
    // after the timeout.
    [[nodiscard]] std::optional<int> wait(std::chrono::milliseconds timeout);

private:
    pid_t m_process = -1;
    int m_input = -1;
    int m_output = -1;
    std::string m_buffered;
    std::optional<int> m_exit_code;
};

// A private temp folder tree, removed at the end: runtime, home and XDG folders.
class TestFolders {
public:
    TestFolders();
    ~TestFolders();
    [[nodiscard]] const std::filesystem::path& root() const { return m_root; }
    [[nodiscard]] std::filesystem::path runtime() const { return m_root / "run"; }
    // The environment a launched program gets: these folders, PATH and DISPLAY.
    // Without a runtime folder, TMPDIR points into the tree instead.
    [[nodiscard]] std::map<std::string, std::string> environment(bool with_runtime_folder = true) const;

private:
    std::filesystem::path m_root;
};

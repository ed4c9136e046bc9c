/*
 * Runs a program as a child process whose standard input and output are pipes, with exactly the
 * given environment and working folder. read_line turns the output into lines with a deadline, and
 * write_line feeds input. wait reaps the child by polling and keeps its exit code. send_signal and
 * the destructor check that code so they never signal a reaped process, and the destructor kills
 * and reaps a child that is still running. TestFolders makes a temporary root with home, data,
 * cache, config, local, runtime and temp folders, and builds an environment that points the child
 * into it.
 */
#include "child_process.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

ChildProcess::ChildProcess(const Options& options)
{
    int input[2];
    int output[2];
    // With O_CLOEXEC, execve closes every pipe end in the child except the copies that dup2 places
    // on descriptors 0 and 1, since dup2 does not copy the flag.
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    // Built before fork, so between fork and execve the child only makes system calls. The char
    // pointers point into the string vectors, which must live until execve. Nothing is inherited
    // beyond these entries.
    std::vector<std::string> environment_text;
    for (const auto& [name, value] : options.environment)
        environment_text.push_back(name + "=" + value);
    std::vector<char*> environment;
    for (std::string& entry : environment_text)
        environment.push_back(entry.data());
    environment.push_back(nullptr);
    std::vector<std::string> argument_text = options.arguments;
    std::vector<char*> arguments;
    for (std::string& argument : argument_text)
        arguments.push_back(argument.data());
    arguments.push_back(nullptr);

    m_process = fork();
    if (m_process < 0)
        throw std::runtime_error("fork failed");
    if (m_process == 0) {
        // A test that is killed takes its programs with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(input[0], 0);
        dup2(output[1], 1);
        if (!options.standard_error_file.empty()) {
            const int error_file = open(options.standard_error_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            // Each failing step in the child has its own exit code, 122, 120, 121 or 127, which
            // wait reports.
            if (error_file < 0 || dup2(error_file, 2) < 0)
                _exit(122);
        }
        if (chdir(options.working_directory.c_str()) != 0)
            _exit(120);
        // Removing the folder after chdir leaves the program running in a deleted working folder.
        if (options.remove_working_directory && rmdir(options.working_directory.c_str()) != 0)
            _exit(121);
        // execve does not search PATH, so arguments[0] must be a path to the program.
        execve(arguments[0], arguments.data(), environment.data());
        _exit(127);
    }
    close(input[0]);
    close(output[1]);
    m_input = input[1];
    m_output = output[0];
}

ChildProcess::~ChildProcess()
{
    // No exit code means the child has not been reaped, so it is killed and reaped for up to five
    // seconds.
    if (!m_exit_code) {
        kill(m_process, SIGKILL);
        (void)wait(std::chrono::seconds(5));
    }
    close_input();
    if (m_output >= 0)
        close(m_output);
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout)
{
    // A complete line already buffered is returned first. With "a\nb" buffered, the call gives "a"
    // and keeps "b". Otherwise it polls for the time left and appends what it reads. It gives
    // nullopt at the deadline, at end of file or on a read error, and a partial line stays
    // buffered.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (const auto end = m_buffered.find('\n'); end != std::string::npos) {
            std::string line = m_buffered.substr(0, end);
            m_buffered.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd watched{m_output, POLLIN, 0};
        // A timeout or an interrupted poll loops back to the deadline check.
        if (poll(&watched, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[4096];
        const ssize_t count = read(m_output, buffer, sizeof buffer);
        if (count <= 0)
            return std::nullopt;
        m_buffered.append(buffer, static_cast<std::size_t>(count));
    }
}

void ChildProcess::write_line(const std::string& line)
{
    const std::string text = line + "\n";
    // One write call; a short write throws.
    if (write(m_input, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("write to the child failed");
}

void ChildProcess::close_input()
{
    if (m_input >= 0)
        close(m_input);
    // Setting -1 lets close_input be called again, as the destructor does.
    m_input = -1;
}

void ChildProcess::send_signal(int signal_number)
{
    // Once the child is reaped, its process id may belong to another process, so no signal is
    // sent.
    if (!m_exit_code)
        kill(m_process, signal_number);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!m_exit_code) {
        int status = 0;
        const pid_t done = waitpid(m_process, &status, WNOHANG);
        if (done == m_process)
            m_exit_code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
        else if (done < 0 && errno != EINTR)
            return std::nullopt;
        else if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return m_exit_code;
}

TestFolders::TestFolders()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "single-instance-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX inside the string's own buffer.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_root = pattern;
    for (const char* name : {"run", "home", "data", "cache", "config", "local", "tmp"})
        std::filesystem::create_directory(m_root / name);
    // The XDG base directory rules require the runtime folder to be accessible by its owner only.
    std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
}

TestFolders::~TestFolders()
{
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(m_root, ignored);
}

std::map<std::string, std::string> TestFolders::environment(bool with_runtime_folder) const
{
    std::map<std::string, std::string> environment = {
        {"XDG_RUNTIME_DIR", runtime().string()},
        {"HOME", (m_root / "home").string()},
        {"XDG_DATA_HOME", (m_root / "data").string()},
        {"XDG_CACHE_HOME", (m_root / "cache").string()},
        {"XDG_CONFIG_HOME", (m_root / "config").string()},
        {"LOCALAPPDATA", (m_root / "local").string()},
    };
    // Without a runtime folder, TMPDIR still keeps temporary files inside the test root.
    if (!with_runtime_folder) {
        environment.erase("XDG_RUNTIME_DIR");
        environment["TMPDIR"] = (m_root / "tmp").string();
    }
    // The sanitizers' settings reach the child as they reach the test.
    for (const char* name : {"PATH", "DISPLAY", "XAUTHORITY", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "G_SLICE"}) {
        // Only names set for the test are passed on. The rest stay absent in the child.
        if (const char* value = std::getenv(name))
            environment[name] = value;
    }
    return environment;
}

#include "framework/os/process.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "framework/os/environment.hpp"
#include "framework/os/error_text.hpp"
#include "framework/os/owned_descriptor.hpp"
#include "retry_on_interrupt.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define FRAMEWORK_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define FRAMEWORK_LEAK_CHECKED 1
#endif
#endif
#ifdef FRAMEWORK_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace framework::os {
namespace {

// The null-terminated list of C strings that exec takes, pointing into `texts`.
std::vector<char*> exec_list(const std::vector<std::string>& texts)
{
    std::vector<char*> list;
    list.reserve(texts.size() + 1);
    for (const std::string& text : texts)
        list.push_back(const_cast<char*>(text.c_str()));
    list.push_back(nullptr);
    return list;
}

}  // namespace

Result<pid_t> spawn(const std::filesystem::path& file, std::span<const std::string> arguments)
{
    const std::string program = file.string();
    std::vector<std::string> argument_texts{program};
    argument_texts.insert(argument_texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argument_vector = exec_list(argument_texts);
    const std::vector<std::string> environment = environment_for_programs();
    std::vector<char*> environment_vector = exec_list(environment);

    // Only the standard streams are passed on: descriptors that libraries left
    // open without close-on-exec must not live on in the child.
    posix_spawn_file_actions_t actions;
    if (const int error = posix_spawn_file_actions_init(&actions); error != 0)
        return make_error(error_text(error));
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Nor do the signals this process ignores or blocks (the web engine ignores
    // SIGPIPE, for one): the child starts with the default for every signal.
    posix_spawnattr_t attributes;
    if (const int error = posix_spawnattr_init(&attributes); error != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return make_error(error_text(error));
    }
    sigset_t all_signals;
    sigset_t no_signals;
    sigfillset(&all_signals);
    sigemptyset(&no_signals);
    posix_spawnattr_setsigdefault(&attributes, &all_signals);
    posix_spawnattr_setsigmask(&attributes, &no_signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // posix_spawnp reports a failed exec (missing file, no permission) through its
    // result, because glibc waits for the child's exec before returning.
    pid_t process = 0;
    const int result =
        posix_spawnp(&process, program.c_str(), &actions, &attributes, argument_vector.data(),
                    environment_vector.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0)
        return make_error(error_text(result));
    return process;
}

Result<int> wait_for_exit(pid_t process)
{
    int status = 0;
    while (waitpid(process, &status, 0) < 0) {
        if (errno != EINTR)
            return make_error(last_error_text());
    }
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

Result<std::filesystem::path> current_executable_path()
{
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return make_error(error_text(error.value()));
    return path;
}

Result<std::vector<std::string>> startup_arguments()
{
    // /proc/self/cmdline holds the arguments the process was started with, each
    // ended by a zero byte.
    const OwnedDescriptor descriptor(open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC));
    if (!descriptor.is_open())
        return make_error(last_error_text());
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t count = retry_on_interrupt([&] { return read(descriptor.get(), buffer, sizeof buffer); });
        if (count < 0)
            return make_error(last_error_text());
        if (count == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(count));
    }

    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < content.size()) {
        const std::size_t end = content.find('\0', start);
        const std::size_t stop = end == std::string::npos ? content.size() : end;
        arguments.emplace_back(content, start, stop - start);
        start = stop + 1;
    }
    return arguments;
}

void exit_now(int code)
{
#ifdef FRAMEWORK_LEAK_CHECKED
    // _Exit skips the leak check that LeakSanitizer runs at exit; every
    // process that loads GTK ends here, so the check runs here instead.
    __lsan_do_leak_check();
#endif
    std::_Exit(code);
}

}  // namespace framework::os

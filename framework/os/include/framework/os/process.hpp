#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

#include "framework/result.hpp"

namespace framework::os {

// Starts `file` as a new process with `arguments` after its own path (argv[0] is
// `file`), inheriting the environment, the standard streams (no other
// descriptor) and the working directory; every signal starts with its default
// disposition, none blocked. A file name without a "/" is looked up in PATH. Nothing waits for
// the child. Fails with the system error text when the file cannot be started
// (missing, not executable, no memory).
[[nodiscard]] Result<pid_t> spawn(const std::filesystem::path& file, std::span<const std::string> arguments = {});

// Waits for a child started by spawn() and gives its exit code (128 + the signal
// number when a signal ended it). Fails with the system error text.
[[nodiscard]] Result<int> wait_for_exit(pid_t process);

// The path of the running program. Fails with the system error text.
[[nodiscard]] Result<std::filesystem::path> current_executable_path();

// The process's argument list as it was at start-up, the program's own path first.
// Fails with the system error text.
[[nodiscard]] Result<std::vector<std::string>> startup_arguments();

// Ends the process at once with `code`: no exit handlers, destructors or stream
// flushes run. Under LeakSanitizer the leak check runs first, and a leak ends
// the process with the sanitizer's exit code instead.
[[noreturn]] void exit_now(int code);

}  // namespace framework::os

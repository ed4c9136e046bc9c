#pragma once

#include <filesystem>
#include <string>

#include <framework/result.hpp>

// The engine executable's path as text: the running program's folder joined with
// "engine" and "jiv-engine.exe". When the program's folder cannot be found the
// path is relative, "engine/jiv-engine.exe", and resolves against the current
// folder. Bytes of the folder name that are not UTF-8 become U+FFFD. Never fails.
[[nodiscard]] std::string engine_exe_path();

// The same for a given executable path; an empty path stands for an unknown one.
[[nodiscard]] std::string engine_exe_path_for(const std::filesystem::path& executable);

// Starts the engine with no arguments, in this process's working folder, with
// its environment and standard streams, and never waits for it or stops it.
// Gives false, starting nothing, when nothing readable is at the engine path;
// fails with "拉起引擎失败: " and the system error text when the start fails
// (a folder of that name, a file that is no program).
[[nodiscard]] framework::Result<bool> spawn_engine();

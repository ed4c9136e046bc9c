#include "lib/engine.hpp"

#include <framework/os/child_release.hpp>
#include <framework/os/file_metadata.hpp>
#include <framework/os/process.hpp>
#include <framework/utf8_text.hpp>

std::string engine_exe_path_for(const std::filesystem::path& executable)
{
    // An empty parent joins without a separator: the result is then relative.
    const std::filesystem::path path = executable.parent_path() / "engine" / "jiv-engine.exe";
    return framework::to_utf8_lossy(path.native());
}

std::string engine_exe_path()
{
    auto executable = framework::os::current_executable_path();
    return engine_exe_path_for(executable ? *executable : std::filesystem::path());
}

framework::Result<bool> spawn_engine()
{
    // The text form is used on purpose: a folder name that was not UTF-8 then
    // names nothing, and the answer is false.
    const std::filesystem::path path = engine_exe_path();
    if (!framework::os::has_metadata(path))
        return false;
    auto process = framework::os::spawn(path);
    if (!process)
        return framework::make_error("拉起引擎失败: " + process.error().text);
    framework::os::release_child(*process);
    return true;
}

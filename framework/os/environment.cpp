/*
 * Reads and sets environment variables, recording the names this process sets as its own defaults
 * so that environments built for user-started programs can leave them out. set_own_default must
 * run before other threads start; environment_for_programs filters the live environ by the
 * recorded names.
 */
#include "framework/os/environment.hpp"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "framework/os/running_threads.hpp"

extern char** environ;

namespace framework::os {
namespace {

std::mutex own_defaults_mutex;
// Never holds a duplicate: a second call for the same name finds it already set and returns early.
std::vector<std::string> own_default_names;

// setenv() while another thread reads the environment is undefined behaviour.
// A count the system cannot give is not held against the caller.
[[maybe_unused]] bool is_only_running_thread()
{
    const auto count = running_thread_count();
    return !count || *count == 1;
}

}  // namespace

std::optional<std::string> environment_variable(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

void set_own_default(const std::string& name, const std::string& value)
{
    assert(is_only_running_thread() && "set_own_default() is called before other threads start");
    std::lock_guard lock(own_defaults_mutex);
    if (std::getenv(name.c_str()))
        return;  // the user's own choice
    // Overwrite flag 0 keeps any value set in between; the name is recorded only when setenv
    // succeeds.
    if (setenv(name.c_str(), value.c_str(), 0) == 0)
        own_default_names.push_back(name);
}

std::vector<std::string> own_defaults()
{
    std::lock_guard lock(own_defaults_mutex);
    return own_default_names;
}

std::vector<std::string> environment_for_programs()
{
    const std::vector<std::string> own = own_defaults();
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        // An entry without '=' makes find return npos, so the whole entry is taken as the name.
        const std::string_view name = text.substr(0, text.find('='));
        if (std::find(own.begin(), own.end(), name) == own.end())
            entries.emplace_back(text);
    }
    return entries;
}

}  // namespace framework::os

// Stands in for the shell: prints the engine path, then starts the engine as
// often as asked (first argument, default 1) and prints each outcome, one a
// line: "true", "false" or "error <text>". Last it waits until no child of its
// own is left in the process table and prints "children gone" or "zombie left".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "lib/engine.hpp"

namespace {

bool has_children()
{
    const std::string own = std::to_string(getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // After the name in parentheses: state, then the parent's id.
        std::istringstream fields(line.substr(line.rfind(')') + 1));
        std::string state;
        std::string parent;
        fields >> state >> parent;
        if (parent == own)
            return true;
    }
    return false;
}

}  // namespace

int main(int argument_count, char** arguments)
{
    const int starts = argument_count > 1 ? std::atoi(arguments[1]) : 1;
    std::printf("%s\n", engine_exe_path().c_str());
    for (int index = 0; index < starts; ++index) {
        auto started = spawn_engine();
        if (!started)
            std::printf("error %s\n", started.error().text.c_str());
        else
            std::printf("%s\n", *started ? "true" : "false");
        std::fflush(stdout);
    }
    for (int attempt = 0; attempt < 100 && has_children(); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::printf("%s\n", has_children() ? "zombie left" : "children gone");
    return 0;
}

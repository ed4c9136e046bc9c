/*
 * Implements the "process" plugin, which handles two commands and leaves any other unhandled. exit
 * reads an i32 "code" argument, answers the invoke, then asks the application to exit; restart
 * finds the executable and startup arguments, runs the pre-exit clean-up, spawns the program again
 * and ends this process with code 0.
 */
#include "framework/plugins/process.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/command.hpp"
#include "framework/os/process.hpp"

namespace framework::plugins {
namespace {

class ProcessControl final : public Plugin {
public:
    std::string_view name() const override { return "process"; }

    bool handle_command(std::string_view command, InvokeRequest& request) override
    {
        if (command == "exit")
            return exit(request);
        if (command == "restart")
            return restart(request);
        return false;
    }

private:
    static bool exit(InvokeRequest& request)
    {
        // A missing or unreadable code is answered with its error text, and the command still
        // counts as handled.
        auto code = take_command_arg_i32(request, "exit", "code");
        if (!code) {
            respond_to_invoke(request, CommandReply::failure(code.error().text));
            return true;
        }
        // The answer goes out first; the loop takes the exit request afterwards.
        respond_to_invoke(request, CommandReply::success(nullptr));
        request.app().request_app_exit(*code);
        return true;
    }

    static bool restart(InvokeRequest& request)
    {
        auto executable = os::current_executable_path();
        auto arguments = os::startup_arguments();
        if (!executable || !arguments) {
            respond_to_invoke(request, CommandReply::failure(!executable ? executable.error().text
                                                                        : arguments.error().text));
            return true;
        }
        // Clean-up first, so the new process starts as the first instance.
        request.app().on_before_exit();
        // The first startup argument is the program path, which is passed separately as the
        // executable, so only the arguments after it are kept.
        std::vector<std::string> rest(arguments->begin() + (arguments->empty() ? 0 : 1), arguments->end());
        auto started = os::spawn(*executable, rest);
        if (!started)
            std::fprintf(stderr, "failed to restart: %s\n", started.error().text.c_str());
        // Flushing every stdio stream keeps the failure line and other buffered output from being
        // lost at exit_now.
        std::fflush(nullptr);
        os::exit_now(0);
    }
};

}  // namespace

std::shared_ptr<Plugin> make_process_control()
{
    return std::make_shared<ProcessControl>();
}

}  // namespace framework::plugins

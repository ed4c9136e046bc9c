// A small application that runs the single-instance guard the way the shell
// does and reports on standard output what it sees: "ready" once its window
// exists, and one JSON line per forwarded launch. Each line on standard input
// comes back as "echo <line>" from the UI thread, which shows that the loop is
// not blocked; but "before-exit" runs the clean-up before exit and
// "exit-abandoned" takes it back, off the UI thread as an update task does,
// each answered "<line> done". It ends normally, through the event loop and
// the exit hooks, when its standard input closes.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include <framework/app.hpp>
#include <framework/gtk/run.hpp>
#include <framework/plugins/single_instance.hpp>

namespace {

void report(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void on_second_instance(const framework::ApplicationHandle&, std::vector<std::string> arguments,
                        std::string working_directory)
{
    nlohmann::json record = {{"working_directory", working_directory}, {"arguments", arguments}};
    report(record.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
}

}  // namespace

int main()
{
    const char* identifier = std::getenv("PROBE_IDENTIFIER");
    framework::ApplicationContext context;
    context.config.identifier = identifier ? identifier : "test.single-instance-probe";
    context.config.product_name = "probe";
    framework::WindowSettings window;
    window.title = "probe";
    context.config.windows.push_back(window);

    framework::AppBuilder builder;
    builder.plugin(framework::plugins::make_single_instance(on_second_instance));
    builder.setup([](const framework::ApplicationHandle& app) -> framework::Result<void> {
        std::thread([app] {
            std::string line;
            while (std::getline(std::cin, line)) {
                if (line == "before-exit") {
                    app.on_before_exit();
                    report("before-exit done");
                } else if (line == "exit-abandoned") {
                    app.on_exit_abandoned();
                    report("exit-abandoned done");
                } else {
                    app.post_to_ui([line] { report("echo " + line); });
                }
            }
            app.request_app_exit(0);
        }).detach();
        report("ready");
        return {};
    });
    auto ran = framework::gtk::run(builder, std::move(context));
    std::fprintf(stderr, "probe: %s\n", ran ? "loop returned" : ran.error().text.c_str());
    return 101;
}

#include "lib/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <framework/app.hpp>
#include <framework/os/thread.hpp>
#include <framework/plugins/process.hpp>
#include <framework/plugins/single_instance.hpp>
#include <framework/plugins/updater.hpp>
#include <framework/plugins/url_opener.hpp>

#include <build_settings.hpp>

#include "lib/application_context.hpp"
#include "lib/embedded_assets.hpp"
#include "lib/on_second_instance.hpp"
#include "lib/startup_handlers.hpp"

namespace {

constexpr std::size_t context_thread_stack_size = 8 * 1024 * 1024;
constexpr const char* context_thread_name = "context-builder";

[[noreturn]] void exit_fatally(const std::string& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(101);
}

// Builds the context on context_creation_thread (8 MiB stack) and waits for it.
framework::ApplicationContext context_creation_thread(framework::EmbeddedAssetTable assets)
{
    std::optional<framework::Result<framework::ApplicationContext>> outcome;
    auto thread = framework::os::Thread::start(
        [&] {
            // The thread body is a boundary: what it throws becomes its failure.
            try {
                outcome = context_thread_body(std::move(assets));
            } catch (const std::exception& exception) {
                outcome = framework::make_error(exception.what());
            } catch (...) {
                outcome = framework::make_error("unknown error");
            }
        },
        context_thread_stack_size, context_thread_name);
    if (!thread)
        exit_fatally("unable to create thread with 8MiB stack: " + thread.error().text);
    auto joined = thread->join();
    if (joined && outcome && *outcome)
        return std::move(**outcome);
    std::string reason = !joined ? joined.error().text : !outcome ? "no result" : outcome->error().text;
    std::fprintf(stderr, "thread '%s' failed: %s\n", context_thread_name, reason.c_str());
    exit_fatally("the generated application context failed during creation");
}

}  // namespace

void run(std::vector<std::shared_ptr<framework::Plugin>> extra_plugins)
{
    framework::AppBuilder builder;
    builder.plugin(framework::plugins::make_url_opener());
    builder.plugin(framework::plugins::make_updater({.extra_ca_file = build_settings::update_ca_file}));
    builder.plugin(framework::plugins::make_process_control());
    builder.plugin(framework::plugins::make_single_instance(on_second_instance));
    for (auto& plugin : extra_plugins)
        builder.plugin(std::move(plugin));
    builder.invoke_handler(invoke_handler);
    builder.setup(setup_app);

    framework::ApplicationContext context = context_creation_thread(make_embedded_asset_table());
    auto ran = std::move(builder).run(std::move(context));
    // run() returns only when the application could not be built.
    exit_fatally(std::string("error while running ") + TT_PACKAGE_NAME + " shell: " +
                 (ran ? std::string("the event loop ended unexpectedly") : ran.error().text));
}

/*
 * Puts the application together in order: the built-in plugins, then the caller's extras, then the
 * command handler and the start-up hook. Next it builds the context on its own thread and hands
 * the builder and context to the GTK loop. If that returns, the process ends with 101.
 */
#include "lib/run.hpp"

#include <string>

#include <framework/app.hpp>
#include <framework/gtk/run.hpp>
#include <framework/plugins/process.hpp>
#include <framework/plugins/single_instance.hpp>
#include <framework/plugins/updater.hpp>
#include <framework/plugins/url_opener.hpp>

#include <build_settings.hpp>

#include "lib/context_creation_thread.hpp"
#include "lib/embedded_assets.hpp"
#include "lib/fatal_exit.hpp"
#include "lib/on_second_instance.hpp"
#include "lib/invoke_handler.hpp"
#include "lib/setup_app.hpp"

void run(std::vector<std::shared_ptr<framework::Plugin>> extra_plugins)
{
    framework::AppBuilder builder;
    builder.plugin(framework::plugins::make_url_opener());
    // The update client also trusts the CA file named in the build settings.
    builder.plugin(framework::plugins::make_updater({.extra_ca_file = build_settings::update_ca_file}));
    builder.plugin(framework::plugins::make_process_control());
    builder.plugin(framework::plugins::make_single_instance(on_second_instance));
    // The extra plugins are moved out of the vector and registered in the given order, after the
    // four built-in ones.
    for (auto& plugin : extra_plugins)
        builder.plugin(std::move(plugin));
    builder.invoke_handler(invoke_handler);
    builder.setup(setup_app);

    // context_creation_thread returns only with a context; every failure has already ended the
    // process.
    framework::ApplicationContext context = context_creation_thread(make_embedded_asset_table());
    // A successful return still counts as fatal, with the text "the event loop ended
    // unexpectedly". Otherwise the build error's text is used.
    auto ran = framework::gtk::run(builder, std::move(context));
    // run() returns only when the application could not be built.
    exit_fatally(std::string("error while running ") + TT_PACKAGE_NAME + " shell: " +
                 (ran ? std::string("the event loop ended unexpectedly") : ran.error().text));
}

// Runs a whole confirmed update through the plugin "updater" as the shell
// does: get_updater, check, download with verification, installer start with
// the application's clean-up. The process ends with 0 once the installer
// started; otherwise it prints the outcome and exits with 3 (error) or 4 (no
// update). Settings come from the environment: UPDATE_ENDPOINT, UPDATE_PUBKEY,
// UPDATE_CA_FILE, CURRENT_VERSION; its own arguments go to the installer.
// FAIL_LARGE_ALLOCATIONS_IN names a thread whose allocations of 256 KiB or
// more throw std::bad_alloc.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>

#include "framework/application_core.hpp"
#include "framework/plugins/updater.hpp"
#include "framework/updater/installer.hpp"
#include "refusing_allocator.hpp"

using namespace framework;

bool is_allocation_refused(std::size_t size)
{
    static const char* const thread = std::getenv("FAIL_LARGE_ALLOCATIONS_IN");
    if (!thread || size < 256 * 1024)
        return false;
    char name[16] = {};
    return pthread_getname_np(pthread_self(), name, sizeof name) == 0 && std::strcmp(name, thread) == 0;
}

namespace {

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

int fail(const std::string& text)
{
    std::printf("error: %s\n", text.c_str());
    return 3;
}

// Shows when the application's clean-up before exit runs.
class ExitWitness final : public Plugin {
public:
    std::string_view name() const override { return "exit-witness"; }
    void on_exit(const ApplicationHandle&) override
    {
        std::fputs("before exit\n", stdout);
        std::fflush(stdout);
    }
};

}  // namespace

int main()
{
    ApplicationContext context;
    context.package.name = "app";
    context.package.version = SemanticVersion::parse(variable("CURRENT_VERSION")).value();
    context.config.plugins["updater"] = {{"endpoints", {variable("UPDATE_ENDPOINT")}}, {"pubkey", variable("UPDATE_PUBKEY")}};
    plugins::UpdaterOptions options;
    options.extra_ca_file = variable("UPDATE_CA_FILE");
    options.platform = updater::Platform{"windows", "x86_64", "nsis"};
    auto core = std::make_shared<ApplicationCore>(
        std::move(context),
        std::vector<std::shared_ptr<Plugin>>{plugins::make_updater(options), std::make_shared<ExitWitness>()}, nullptr,
        nullptr);
    const ApplicationHandle app = core->handle();
    if (auto initialised = core->initialise_plugins(); !initialised)
        return fail(initialised.error().text);

    auto client = plugins::get_updater(app);
    if (!client)
        return fail(client.error().text);
    auto outcome = client->check_for_update();
    if (!outcome)
        return fail(outcome.error().text);
    const auto* update = std::get_if<updater::AvailableUpdate>(&*outcome);
    if (!update) {
        std::printf("no update\n");
        return 4;
    }
    auto package = plugins::download_and_verify(*client, *update);
    if (!package)
        return fail(package.error().text);
    auto installed = updater::install_update(*update, *package,
                                             {[app] { app.on_before_exit(); }, [app] { app.on_exit_abandoned(); }});
    return fail(installed.error().text);
}

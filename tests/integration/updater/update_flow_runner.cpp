// Runs a whole confirmed update as the shell does: check, download with
// verification, installer start. The process ends with 0 once the installer
// started; otherwise it prints the outcome and exits with 3 (error) or 4 (no
// update). Settings come from the environment: UPDATE_ENDPOINT, UPDATE_PUBKEY,
// UPDATE_CA_FILE, CURRENT_VERSION; its own arguments go to the installer.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/os/process.hpp"
#include "framework/updater/installer.hpp"
#include "framework/updater/updater.hpp"

using namespace framework::updater;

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

}  // namespace

int main()
{
    UpdaterSettings settings;
    settings.endpoints = {variable("UPDATE_ENDPOINT")};
    settings.application_name = "app";
    settings.current_version = Version::parse(variable("CURRENT_VERSION")).value();
    settings.platform = Platform{"windows", "x86_64", "nsis"};
    settings.http.extra_ca_file = variable("UPDATE_CA_FILE");
    settings.program_arguments = framework::os::startup_arguments().value();
    settings.executable_path = framework::os::current_executable_path().value();

    auto updater = Updater::create(settings);
    if (!updater)
        return fail(updater.error().text);
    auto outcome = updater->check_for_update();
    if (!outcome)
        return fail(outcome.error().text);
    const auto* update = std::get_if<AvailableUpdate>(&*outcome);
    if (!update) {
        std::printf("no update\n");
        return 4;
    }
    auto package = download_and_verify(*update, variable("UPDATE_PUBKEY"));
    if (!package)
        return fail(package.error().text);
    auto installed = install_update(*update, *package, [] { std::fputs("before exit\n", stdout); std::fflush(stdout); });
    return fail(installed.error().text);
}

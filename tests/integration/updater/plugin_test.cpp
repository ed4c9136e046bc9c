/*
 * Tests the updater plugin from an ApplicationCore that holds only that plugin, with the package
 * name "app", version 3.3.7 and updater settings of the test's choosing. initialise_plugins reads
 * and validates the settings, so it must run before get_updater, which otherwise finds no
 * endpoints. The tests check which endpoint lists and install modes start-up accepts, how
 * get_updater builds the client's settings from the configuration, the package, the options and
 * the running program, and a check, download and verification against the local HTTPS update
 * server with a minisign key made at test time.
 */
#include <gtest/gtest.h>

#include "framework/application_core.hpp"
#include "framework/plugins/updater.hpp"
#include "framework/updater/signature.hpp"
#include "support.hpp"

using namespace framework;
using namespace updater_test;

namespace {

// The package name and version set here come back as the client's application_name and
// current_version, and the settings go in under the plugin name "updater".
std::shared_ptr<ApplicationCore> make_core(nlohmann::ordered_json settings, plugins::UpdaterOptions options = {})
{
    ApplicationContext context;
    context.package.name = "app";
    context.package.version = SemanticVersion::parse("3.3.7").value();
    context.config.plugins["updater"] = std::move(settings);
    return std::make_shared<ApplicationCore>(std::move(context),
                                             std::vector<std::shared_ptr<Plugin>>{plugins::make_updater(options)},
                                             nullptr, nullptr);
}

// make_core() with its plugins initialised, as start-up does before anything asks for the update client.
std::shared_ptr<ApplicationCore> make_started_core(nlohmann::ordered_json settings, plugins::UpdaterOptions options = {})
{
    auto core = make_core(std::move(settings), std::move(options));
    // gtest builds the streamed message only when the expectation fails, so error() is read only
    // after a failed initialisation; the core is returned either way, and later checks show the
    // consequences.
    const auto initialised = core->initialise_plugins();
    EXPECT_TRUE(initialised) << initialised.error().text;
    return core;
}

TEST(UpdaterPlugin, StartUpRefusesInsecureEndpoints)
{
    // An empty endpoint list still passes start-up and is refused later by get_updater. One http
    // endpoint among https ones fails the whole list, and an unknown installMode fails with the
    // list of accepted variants.
    const std::pair<nlohmann::ordered_json, std::string> cases[] = {
        {{{"endpoints", {"https://h/a.json"}}}, "ok"},
        {{{"endpoints", nlohmann::ordered_json::array()}}, "ok"},
        {{{"endpoints", {"https://h/a.json", "http://h/b.json"}}},
         "The configured updater endpoint must use a secure protocol like `https`."},
        {{{"endpoints", {"https://h/a.json"}}, {"windows", {{"installMode", "loud"}}}},
         "unknown variant `loud`, expected one of `basicUi`, `quiet`, `passive`"},
    };
    for (const auto& [settings, expected] : cases) {
        auto core = make_core(settings);
        const auto initialised = core->initialise_plugins();
        // Success is mapped to "ok" so that one string comparison covers both outcomes; the dumped
        // settings name the failing case.
        EXPECT_EQ(initialised ? "ok" : initialised.error().text, expected) << settings.dump();
    }
}

TEST(UpdaterPlugin, GetUpdaterReadsTheSettingsAndTheProgram)
{
    // An empty list and a missing "endpoints" key give the same error once the plugin is
    // initialised.
    EXPECT_EQ(plugins::get_updater(make_started_core({{"endpoints", nlohmann::ordered_json::array()}})->handle()).error().text,
              "Updater does not have any endpoints set.");
    EXPECT_EQ(plugins::get_updater(make_started_core(nlohmann::ordered_json::object())->handle()).error().text,
              "Updater does not have any endpoints set.");
    // The settings are read at initialisation: before it, there are none.
    EXPECT_EQ(plugins::get_updater(make_core({{"endpoints", {"https://h/a.json"}}})->handle()).error().text,
              "Updater does not have any endpoints set.");

    // extra_ca_file goes through unchanged to the client's HTTP settings.
    plugins::UpdaterOptions options;
    options.extra_ca_file = "/tmp/ca.crt";
    const auto core = make_started_core({{"endpoints", {"https://h/a.json"}},
                                 {"pubkey", "cHVi"},
                                 {"windows", {{"installMode", "quiet"}, {"installerArgs", {"/D=x"}}}}},
                                options);
    const auto client = plugins::get_updater(core->handle());
    ASSERT_TRUE(client) << client.error().text;
    const auto& settings = client->settings();
    EXPECT_EQ(settings.endpoints, std::vector<std::string>{"https://h/a.json"});
    EXPECT_EQ(settings.public_key, "cHVi");
    EXPECT_EQ(settings.application_name, "app");
    EXPECT_EQ(settings.current_version.to_string(), "3.3.7");
    // The operating system is expected to be "linux", while the architecture is taken from the
    // running host. With no platform in the options, installer_kind stays empty.
    EXPECT_EQ(settings.platform.operating_system, "linux");
    EXPECT_EQ(settings.platform.architecture, updater::current_platform().architecture);
    EXPECT_FALSE(settings.platform.installer_kind);
    EXPECT_EQ(settings.http.extra_ca_file, "/tmp/ca.crt");
    EXPECT_EQ(settings.http.user_agent, "framework-updater/2.11.0");
    EXPECT_EQ(settings.install_mode, "quiet");
    EXPECT_EQ(settings.installer_arguments, std::vector<std::string>{"/D=x"});
    // The executable path and the first program argument come from the running test binary, so
    // both checks depend on its file name being updater_integration_test.
    EXPECT_EQ(settings.executable_path.filename(), "updater_integration_test");
    ASSERT_FALSE(settings.program_arguments.empty());
    EXPECT_TRUE(settings.program_arguments[0].ends_with("updater_integration_test"));
}

TEST(UpdaterPlugin, LinuxKeysAreTriedAgainstTheServer)
{
    // The server lives until the end of the test; the client reaches it over HTTPS on 127.0.0.1.
    UpdateServer server;
    TemporaryFolder folder;
    const auto key = MinisignKey::make(folder.path(), "update");
    const auto package_file = folder.path() / "package.bin";
    write_file(package_file, "MZ linux package");
    server.route("/p.bin", {{"body", "MZ linux package"}});
    // The manifest lists a windows entry with a wrong URL and signature next to the entry for this
    // host, so the test passes only if the client picks the "linux-<architecture>" key. The
    // signature comes from the non-legacy mode of sign().
    server.route("/latest.json",
                 {{"json",
                   {{"version", "3.4.0"},
                    {"platforms",
                     {{"windows-x86_64", {{"url", "https://h/wrong"}, {"signature", "s"}}},
                      {"linux-" + updater::current_platform().architecture, {{"url", server.url("/p.bin")}, {"signature", key.sign(package_file, false)}}}}}}}});
    plugins::UpdaterOptions options;
    // The server's certificate is trusted through this extra CA file.
    options.extra_ca_file = std::string(STANDIN_KEY_DIR) + "/update-server.crt";
    const auto core =
        make_started_core({{"endpoints", {server.url("/latest.json")}}, {"pubkey", key.public_key_base64}}, options);
    const auto client = plugins::get_updater(core->handle()).value();
    // Version 3.4.0 is above 3.3.7, so an AvailableUpdate is expected; std::get throws
    // std::bad_variant_access if the outcome holds anything else.
    const auto outcome = client.check_for_update();
    ASSERT_TRUE(outcome) << outcome.error().text;
    const auto& update = std::get<updater::AvailableUpdate>(*outcome);
    EXPECT_EQ(update.download_url, server.url("/p.bin"));
    // The downloaded bytes have to match the served body and pass verification against the
    // configured public key.
    const auto package = plugins::download_and_verify(client, update);
    ASSERT_TRUE(package) << package.error().text;
    EXPECT_EQ(text_of(*package), "MZ linux package");
    // Verifies the package a second time, directly with the signature function and the same key
    // and signature.
    EXPECT_TRUE(updater::verify_update_signature(bytes_of(text_of(*package)), update.signature, key.public_key_base64));
}

}  // namespace

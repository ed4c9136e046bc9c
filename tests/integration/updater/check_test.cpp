/*
 * Tests Updater::check_for_update against a local update server shared by the suite and reset
 * before each test. The fixture builds an updater for windows, x86_64, nsis at current version
 * 3.3.7, with HTTP settings that accept the local server. The tests cover reading a flat manifest,
 * how versions compare, status and body errors, which error is kept across several endpoints,
 * certificate rejection, URL placeholders and redirects. Most tests reduce the outcome to one
 * string so that cases compare simply.
 */
#include <gtest/gtest.h>

#include "framework/updater/updater.hpp"
#include "support.hpp"

using namespace framework::updater;
using namespace updater_test;

namespace {

class CheckTest : public testing::Test {
protected:
    static void SetUpTestSuite() { server = new UpdateServer(); }
    static void TearDownTestSuite() { delete server; }
    void SetUp() override { server->reset(); }

    static Updater updater(std::vector<std::string> endpoints, std::string current = "3.3.7")
    {
        UpdaterSettings settings;
        settings.endpoints = std::move(endpoints);
        settings.application_name = "app";
        settings.current_version = framework::SemanticVersion::parse(current).value();
        settings.platform = Platform{"windows", "x86_64", "nsis"};
        // These settings let the client accept the local server's certificate; without them the
        // check fails, as UntrustedCertificateIsATransportFailure shows.
        settings.http = trusting_settings();
        settings.program_arguments = {"/opt/app/shell"};
        settings.executable_path = "/opt/app/shell";
        return Updater::create(std::move(settings)).value();
    }

    static std::string manifest_url() { return server->url("/downloads/latest.json"); }

    static std::string check_error(const Updater& client)
    {
        const auto outcome = client.check_for_update();
        // Any success, update or not, becomes "no error", so cases compare one string.
        return outcome ? "no error" : outcome.error().text;
    }

    static inline UpdateServer* server = nullptr;
};

TEST_F(CheckTest, NewerFlatManifestGivesAnAvailableUpdate)
{
    server->route("/downloads/latest.json",
                  {{"json",
                    {{"version", "v3.4.0"},
                     {"notes", "fixes"},
                     {"pub_date", "2025-01-02T03:04:05Z"},
                     {"url", "https://example.invalid/p.exe"},
                     {"signature", "c2ln"}}}});
    const auto outcome = updater({manifest_url()}).check_for_update();
    ASSERT_TRUE(outcome) << outcome.error().text;
    const auto* update = std::get_if<AvailableUpdate>(&*outcome);
    ASSERT_TRUE(update);
    EXPECT_EQ(update->version, "3.4.0");
    EXPECT_EQ(update->current_version, "3.3.7");
    EXPECT_EQ(update->download_url, "https://example.invalid/p.exe");
    EXPECT_EQ(update->signature, "c2ln");
    EXPECT_EQ(update->notes, "fixes");
    EXPECT_EQ(update->pub_date, "2025-01-02T03:04:05Z");
    // raw_json keeps the version exactly as served, prefix included, while version above drops the
    // "v".
    EXPECT_EQ(update->raw_json["version"], "v3.4.0");
    EXPECT_EQ(update->target, "windows");
    EXPECT_EQ(update->install_mode, "passive");
    EXPECT_TRUE(update->restart_after_install);

    const auto requests = server->log();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "GET");
    // The request is a GET that asks for JSON and sends the updater's own user agent.
    EXPECT_EQ(requests[0]["headers"]["accept"], "application/json");
    EXPECT_EQ(requests[0]["headers"]["user-agent"], "framework-updater/2.11.0");
}

TEST_F(CheckTest, VersionDecidesWhetherThereIsAnUpdate)
{
    // A pre-release of 3.3.7 counts as older, but 3.3.7 with build metadata "+2" counts as newer
    // here, as does a pre-release of 3.3.8.
    const std::pair<const char*, bool> cases[] = {
        {"3.3.7", false}, {"3.3.7-beta.1", false}, {"3.3.6", false}, {"3.3.7+2", true}, {"3.3.8-rc.1", true},
    };
    for (const auto& [version, is_newer] : cases) {
        server->route("/downloads/latest.json",
                      {{"json", {{"version", version}, {"url", "https://h/p"}, {"signature", "s"}}}});
        const auto outcome = updater({manifest_url()}).check_for_update();
        ASSERT_TRUE(outcome) << version << ": " << outcome.error().text;
        EXPECT_EQ(std::holds_alternative<AvailableUpdate>(*outcome), is_newer) << version;
    }
}

TEST_F(CheckTest, StatusAndBodyRules)
{
    const std::string address = manifest_url();
    struct Case {
        const char* name;
        nlohmann::json reply;
        std::string expected;
    } cases[] = {
        {"204", {{"status", 204}}, "no update"},
        {"404", {{"status", 404}}, "Could not fetch a valid release JSON from the remote"},
        {"500", {{"status", 500}, {"body", "oops"}}, "Could not fetch a valid release JSON from the remote"},
        {"html with 200", {{"body", "<html>maintenance</html>"}, {"type", "text/html"}},
         "error decoding response body for url (" + address + ")"},
        {"body cut", {{"body", std::string(4096, ' ')}, {"cutAfter", 100}},
         "request or response body error for url (" + address + ")"},
        {"invalid manifest", {{"json", {{"version", "3.4.0"}}}}, "the `url` field was not set on the updater response"},
        {"no platform key",
         {{"json", {{"version", "3.3.0"}, {"platforms", {{"windows-aarch64", {{"url", "https://h/a"}, {"signature", "s"}}}}}}}},
         "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found in the response "
         "`platforms` object"},
    };
    for (const auto& row : cases) {
        server->route("/downloads/latest.json", row.reply);
        const auto outcome = updater({address}).check_for_update();
        const std::string text = !outcome ? outcome.error().text
                                          : (std::holds_alternative<NoUpdate>(*outcome) ? "no update" : "update");
        EXPECT_EQ(text, row.expected) << row.name;
    }
}

TEST_F(CheckTest, TransportFailuresAreRememberedAcrossEndpoints)
{
    // A port nobody listens on: the server's own port after it is known free is
    // not guaranteed, so use port 1 on loopback.
    const std::string unreachable = "https://127.0.0.1:1/m.json";
    server->route("/downloads/latest.json", {{"status", 204}});
    EXPECT_EQ(check_error(updater({unreachable})), "error sending request for url (" + unreachable + ")");
    // 204 from a later endpoint drops the remembered error.
    EXPECT_EQ(check_error(updater({unreachable, manifest_url()})), "no error");
    // A later 404 keeps it.
    EXPECT_EQ(check_error(updater({unreachable, server->url("/missing.json")})),
              "error sending request for url (" + unreachable + ")");
    // An invalid manifest is remembered too; a valid one later wins.
    server->route("/bad.json", {{"json", {{"version", "3.4.0"}, {"url", "https://h/p"}}}});
    server->route("/downloads/latest.json",
                  {{"json", {{"version", "3.4.0"}, {"url", "https://h/p"}, {"signature", "s"}}}});
    // The second endpoint is not routed, so the first endpoint's manifest error is the one
    // returned.
    EXPECT_EQ(check_error(updater({server->url("/bad.json"), server->url("/none.json")})),
              "the `signature` field was not set on the updater response");
    EXPECT_EQ(check_error(updater({server->url("/bad.json"), manifest_url()})), "no error");
}

TEST_F(CheckTest, UntrustedCertificateIsATransportFailure)
{
    // Built without trusted HTTP settings, so the local server's certificate is refused and the
    // check fails as a sending error.
    UpdaterSettings settings;
    settings.endpoints = {manifest_url()};
    settings.current_version = framework::SemanticVersion::parse("3.3.7").value();
    settings.platform = current_platform();
    settings.executable_path = "/opt/app/shell";
    const auto client = Updater::create(settings).value();
    EXPECT_EQ(check_error(client), "error sending request for url (" + manifest_url() + ")");
}

TEST_F(CheckTest, PlaceholdersReachTheServer)
{
    server->route("/m/windows/x86_64/3.3.7/nsis.json", {{"status", 204}});
    // The arch placeholder is given percent-encoded and still gets replaced; the server sees all
    // four values filled in.
    const auto client = updater({server->origin() + "/m/{{target}}/%7B%7Barch%7D%7D/{{current_version}}/{{bundle_type}}.json"});
    EXPECT_EQ(check_error(client), "no error");
    EXPECT_EQ(server->log()[0]["path"], "/m/windows/x86_64/3.3.7/nsis.json");
    // Without a scheme, the endpoint cannot be read as an absolute URL.
    EXPECT_EQ(check_error(updater({"no-scheme/{{target}}"})), "relative URL without a base");
}

TEST_F(CheckTest, RedirectsAreFollowed)
{
    server->route("/downloads/latest.json", {{"status", 204}});
    // The server's redirect route leads to the manifest path, and the client follows it to the
    // 204.
    EXPECT_EQ(check_error(updater({server->url("/__standin/redirect/3?to=/downloads/latest.json")})), "no error");
}

}  // namespace

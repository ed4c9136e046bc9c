#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "support.hpp"

using namespace updater_test;

namespace {

struct RunOutcome {
    int exit_code = -1;
    std::string output;
};

class FlowTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new UpdateServer();
        keys = new TemporaryFolder();
        key = new MinisignKey(MinisignKey::make(keys->path(), "update"));
    }
    static void TearDownTestSuite()
    {
        delete key;
        delete keys;
        delete server;
    }
    void SetUp() override
    {
        server->reset();
        temporary = std::make_unique<TemporaryFolder>();
        output = temporary->path() / "installer-output.txt";
    }

    // Serves `package` signed with the test key, behind a manifest offering 3.4.0.
    void serve(const std::string& package, bool is_legacy)
    {
        const auto file = temporary->path() / "package.bin";
        write_file(file, package);
        const std::string signature = key->sign(file, is_legacy);
        server->route("/p/package.zip", {{"bodyBase64", base64_encode(package)}});
        server->route("/downloads/latest.json",
                      {{"json",
                        {{"version", "3.4.0"},
                         {"platforms",
                          {{"windows-x86_64", {{"url", server->url("/p/package.zip")}, {"signature", signature}}}}}}}});
    }

    // `environment` holds further NAME=value words for the runner.
    RunOutcome run(const std::vector<std::string>& arguments, const std::string& current = "3.3.7",
                   const std::string& environment = "")
    {
        std::string command = "env " + environment + " TMPDIR=" + shell_quote(temporary->path().string())
                              + " INSTALLER_OUTPUT=" + shell_quote(output.string())
                              + " UPDATE_ENDPOINT=" + shell_quote(server->url("/downloads/latest.json"))
                              + " UPDATE_PUBKEY=" + shell_quote(key->public_key_base64)
                              + " UPDATE_CA_FILE=" + shell_quote(std::string(STANDIN_KEY_DIR) + "/update-server.crt")
                              + " CURRENT_VERSION=" + current + " " + shell_quote(UPDATE_FLOW_RUNNER);
        for (const std::string& argument : arguments)
            command += " " + shell_quote(argument);
        const auto output_file = temporary->path() / "runner-output.txt";
        RunOutcome outcome;
        outcome.exit_code = run_shell(command + " > " + shell_quote(output_file.string()));
        outcome.output = read_file(output_file);
        return outcome;
    }

    // The installer runs on its own after the runner ended; its output appears whole (see recording_installer).
    std::string installer_output() const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!std::filesystem::exists(output) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return read_file(output);
    }

    static inline UpdateServer* server = nullptr;
    static inline TemporaryFolder* keys = nullptr;
    static inline MinisignKey* key = nullptr;
    std::unique_ptr<TemporaryFolder> temporary;
    std::filesystem::path output;
};

// Writes its arguments beside the output file and renames it into place, so a reader never sees half of it.
const char* const recording_installer =
    "#!/bin/sh\nprintf '%s' \"$*\" > \"$INSTALLER_OUTPUT.part\" && mv \"$INSTALLER_OUTPUT.part\" \"$INSTALLER_OUTPUT\"\n";

TEST_F(FlowTest, SignedPackageStartsTheInstallerAndExitsWithZero)
{
    for (const bool is_legacy : {false, true}) {
        SCOPED_TRACE(is_legacy ? "legacy" : "prehashed");
        std::filesystem::remove(output);
        serve(make_zip({{"setup.exe", recording_installer}, {"readme.txt", "x"}}), is_legacy);
        const RunOutcome outcome = run({"--mode=a b", "C:\\x\\"});
        EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
        EXPECT_EQ(outcome.output, "before exit\n");
        EXPECT_EQ(installer_output(), "/P /UPDATE /R /ARGS \"--mode=a b\" C:\\x\\");
    }
}

TEST_F(FlowTest, NothingIsWrittenOrStartedWhenVerificationFails)
{
    const std::string zip = make_zip({{"setup.exe", recording_installer}});
    serve(zip, false);
    // The server now hands out other bytes than the signed ones.
    server->route("/p/package.zip", {{"bodyBase64", base64_encode(zip + "tampered")}});
    RunOutcome outcome = run({});
    EXPECT_EQ(outcome.exit_code, 3);
    EXPECT_EQ(outcome.output, "error: The signature verification failed\n");

    // An error page served with 200 fails verification before its kind matters.
    server->route("/p/package.zip", {{"body", "<html>error</html>"}, {"type", "text/html"}});
    outcome = run({});
    EXPECT_EQ(outcome.output, "error: The signature verification failed\n");
    EXPECT_TRUE(std::filesystem::is_empty(temporary->path()) || !std::filesystem::exists(output));
    for (const auto& entry : std::filesystem::directory_iterator(temporary->path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("app-")) << entry.path();
}

// The thread that stores the package throws at its first allocation (the
// sealing buffer), in a package smaller than the hash's and the store's ring
// and in one larger: the download ends with the system's text for it, no
// installer starts, and the run ends. The larger package, stored, would start it.
TEST_F(FlowTest, AStorerThatThrowsEndsTheDownloadAndNoInstallerStarts)
{
    for (const std::size_t size : {3u << 20, 12u << 20}) {
        SCOPED_TRACE(std::to_string(size >> 20) + " MiB");
        // Bytes that do not compress, so the archive is as large.
        std::mt19937 random(7);
        std::string padding(size, '\0');
        for (char& byte : padding)
            byte = static_cast<char>(random());
        serve(make_zip({{"setup.exe", recording_installer}, {"padding.bin", padding}}), false);
        const RunOutcome outcome = run({}, "3.3.7", "FAIL_LARGE_ALLOCATIONS_IN='update storer'");
        EXPECT_EQ(outcome.exit_code, 3);
        EXPECT_EQ(outcome.output, "error: Cannot allocate memory (os error 12)\n") << "no clean-up, so no installer";
    }
    const RunOutcome stored = run({});
    EXPECT_EQ(stored.exit_code, 0) << stored.output;
    EXPECT_EQ(installer_output(), "/P /UPDATE /R /ARGS");
}

TEST_F(FlowTest, OutcomesBeforeTheInstaller)
{
    serve("just text, signed", false);
    EXPECT_EQ(run({}).output, "error: invalid updater binary format\n");
    EXPECT_EQ(run({}, "3.4.0").output, "no update\n");
    server->route("/p/package.zip", {{"status", 404}});
    EXPECT_EQ(run({}).output, "error: `Download request failed with status: 404 Not Found`\n");
}

}  // namespace

/*
 * Tests confirm_update_task against a local update server, for outcomes that end before or at the
 * installer start. The first test walks a table of cases. Each case routes a manifest reply and
 * builds a fresh CheckedApplication with an ExitWitness plugin. It then checks the answer, the
 * request paths the server logged since that case began, the number of on_exit calls, and that the
 * page received no "update-available" event. The second test adds the single-instance plugin and a
 * GuardWitness, which probes the lock file and socket endpoint from on_exit. This shows the guard
 * released during the clean-up and held again after each failed start, over two confirmations.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include <framework/plugins/single_instance.hpp>

#include "checked_application.hpp"
#include "lib/confirm_update.hpp"
#include "support.hpp"

using namespace updater_test;
using nlohmann::json;

namespace {

// Counts the application's clean-up before exit.
class ExitWitness final : public framework::Plugin {
public:
    std::string_view name() const override { return "exit-witness"; }
    // Raised once per on_exit call; the cases expect 1 only where the installer start was
    // attempted.
    void on_exit(const framework::ApplicationHandle&) override { ++count; }
    int count = 0;
};

// The outcomes of a confirmation that end before an installer runs, against
// the stand-in; the process must keep running after each of them.
TEST(ConfirmUpdate, OutcomesBeforeTheInstaller)
{
    const UpdateServer server;
    const TemporaryFolder folder;
    // The third argument 1 overwrites any earlier TMPDIR for the rest of the process, so each test
    // points it at its own folder.
    setenv("TMPDIR", folder.path().c_str(), 1);
    const MinisignKey key = MinisignKey::make(folder.path(), "update");
    const std::string manifest_path = "/downloads/tarno-tools-latest.json";
    const std::string manifest_url = server.url(manifest_path);
    // Port 1 on loopback; the expected error text is built from this exact URL, so the two must
    // stay identical.
    const std::string unreachable = "https://127.0.0.1:1/downloads/tarno-tools-latest.json";

    // Packages signed with the key: a text file, and a ZIP whose installer is no program.
    const auto serve_signed = [&](const std::string& name, const std::string& bytes) {
        // Writes the bytes to the folder, serves them base64-encoded under /p/<name>, and returns
        // the key's signature of the written file.
        write_file(folder.path() / name, bytes);
        server.route("/p/" + name, {{"bodyBase64", base64_encode(bytes)}});
        return key.sign(folder.path() / name, false);
    };
    const std::string text_signature = serve_signed("notes.txt", "release notes");
    // The ZIP carries its own signature, so it passes verification and reaches the installer
    // start; offered with text_signature instead, it gives the verification failure.
    const std::string broken_signature = serve_signed("broken.zip", make_zip({{"setup.exe", "not a program"}}));
    const auto offer = [&](const std::string& package, const std::string& signature) {
        // Offers version 3.4.0, newer than the application's 3.3.7, so every case built with it
        // goes on to download the package.
        return json{{"json", {{"version", "3.4.0"}, {"url", server.url("/p/" + package)}, {"signature", signature}}}};
    };

    // answer holds either the expected text or the expected error text; requests lists the server
    // paths the case must hit, in order; clean_ups is the expected number of on_exit calls.
    struct Case {
        std::string name;
        std::vector<std::string> endpoints;
        json manifest_reply;
        framework::Result<std::string> answer;
        std::vector<std::string> requests;
        int clean_ups;
    };
    // The rows follow how far the confirmation gets: "no endpoint" and "unreachable" hit the
    // server not at all, a 204 or the same version stops after the manifest, and the rest also
    // fetch the package.
    const std::vector<Case> cases = {
        {"no endpoint", {}, json{{"status", 204}},
         framework::make_error("Updater does not have any endpoints set."), {}, 0},
        {"withdrawn", {manifest_url}, json{{"status", 204}}, std::string(), {manifest_path}, 0},
        {"same version", {manifest_url},
         json{{"json", {{"version", "3.3.7"}, {"url", "https://h/p"}, {"signature", "s"}}}}, std::string(),
         {manifest_path}, 0},
        {"unreachable", {unreachable}, json{{"status", 204}},
         framework::make_error("error sending request for url (" + unreachable + ")"), {}, 0},
        {"package missing", {manifest_url}, offer("missing.zip", text_signature),
         framework::make_error("`Download request failed with status: 404 Not Found`"),
         {manifest_path, "/p/missing.zip"}, 0},
        {"signature of other bytes", {manifest_url}, offer("broken.zip", text_signature),
         framework::make_error("The signature verification failed"), {manifest_path, "/p/broken.zip"}, 0},
        {"signed text file", {manifest_url}, offer("notes.txt", text_signature),
         framework::make_error("invalid updater binary format"), {manifest_path, "/p/notes.txt"}, 0},
        // The clean-up runs before the start, even when the start then fails.
        {"installer that cannot start", {manifest_url}, offer("broken.zip", broken_signature),
         framework::make_error("Exec format error (os error 8)"), {manifest_path, "/p/broken.zip"}, 1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        server.route(manifest_path, row.manifest_reply);
        // The server log spans all rows, so only entries from this index on belong to the current
        // row.
        const std::size_t requests_before = server.log().size();
        // A new witness per row, so the count starts at zero for each case.
        auto witness = std::make_shared<ExitWitness>();
        // The application gets the real public key, so only the offered signature decides whether
        // verification passes.
        const CheckedApplication application(row.endpoints, key.public_key_base64, {witness});

        const auto answer = confirm_update_task(application.core->handle());

        // Stops at the first row whose success or failure differs, printing whichever text exists,
        // so the comparisons below never read the wrong alternative.
        ASSERT_EQ(answer.has_value(), row.answer.has_value()) << (answer ? *answer : answer.error().text);
        if (answer)
            EXPECT_EQ(*answer, *row.answer);
        else
            EXPECT_EQ(answer.error().text, row.answer.error().text);
        std::vector<std::string> requests;
        const json log = server.log();
        for (std::size_t index = requests_before; index < log.size(); ++index)
            requests.push_back(log[index]["path"]);
        EXPECT_EQ(requests, row.requests);
        EXPECT_EQ(witness->count, row.clean_ups);
        // Every row expects the page to have received no update-available event.
        EXPECT_TRUE(application.events().empty());
    }
}

// Whether a new open of the lock file can take the guard's record lock alone at once.
bool is_lock_free(const std::filesystem::path& path)
{
    // A failed open counts as free, so a lock file that does not exist reads as a released guard.
    const int descriptor = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0)
        return true;
    // Only the first byte is probed; a lock held on any region covering it makes the attempt fail.
    struct flock region {};
    region.l_type = F_WRLCK;
    region.l_whence = SEEK_SET;
    region.l_start = 0;
    region.l_len = 1;
    // F_OFD_SETLK ties the lock to this open file description, so it conflicts even with a lock
    // held elsewhere in this same process, which a process-associated F_SETLK would not; close
    // releases it again.
    const bool is_free = fcntl(descriptor, F_OFD_SETLK, &region) == 0;
    close(descriptor);
    return is_free;
}

bool does_endpoint_answer(const std::filesystem::path& path)
{
    // If socket fails, the descriptor is -1, connect fails, and the result is false.
    const int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // At most sun_path's size minus one bytes are copied, leaving the zeroed last byte as the
    // terminator; a longer path is cut short.
    path.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
    const bool is_connected = connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    close(descriptor);
    return is_connected;
}

// Sees the single-instance guard at the clean-up before exit.
class GuardWitness final : public framework::Plugin {
public:
    GuardWitness(std::filesystem::path lock, std::filesystem::path endpoint)
        : m_lock(std::move(lock)), m_endpoint(std::move(endpoint))
    {
    }
    std::string_view name() const override { return "guard-witness"; }
    void on_exit(const framework::ApplicationHandle&) override
    {
        // Records the guard state at each clean-up; the test expects the lock free and the
        // endpoint silent, written {true, false}.
        seen.push_back({is_lock_free(m_lock), does_endpoint_answer(m_endpoint)});
    }
    struct Guard {
        bool is_lock_free;
        bool does_endpoint_answer;
        // The defaulted comparison lets EXPECT_EQ compare a recorded state with a literal.
        bool operator==(const Guard&) const = default;
    };
    std::vector<Guard> seen;

private:
    std::filesystem::path m_lock;
    std::filesystem::path m_endpoint;
};

// The clean-up before the installer start releases the single-instance guard,
// so that a launch made by the installer becomes the first instance. When the
// start fails, the guard is taken back before the answer, and a second
// confirmation releases it again.
TEST(ConfirmUpdate, AFailedInstallerStartTakesTheSingleInstanceGuardBack)
{
    const UpdateServer server;
    const TemporaryFolder folder;
    setenv("TMPDIR", folder.path().c_str(), 1);
    // The runtime directory is the test folder too, which is where the lock and endpoint below
    // must appear.
    setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
    const MinisignKey key = MinisignKey::make(folder.path(), "update");
    const std::string package = make_zip({{"setup.exe", "not a program"}});
    write_file(folder.path() / "package.zip", package);
    server.route("/p/package.zip", {{"bodyBase64", base64_encode(package)}});
    server.route("/m.json", {{"json",
                              {{"version", "3.4.0"},
                               {"url", server.url("/p/package.zip")},
                               {"signature", key.sign(folder.path() / "package.zip", false)}}}});
    // The identifier passed below plus the suffixes -sim and -siw; the assertions after
    // initialisation show the guard lives at these paths.
    const auto lock = folder.path() / "test.update.guard-sim";
    const auto endpoint = folder.path() / "test.update.guard-siw";
    auto witness = std::make_shared<GuardWitness>(lock, endpoint);
    // The single-instance plugin precedes the witness; CheckedApplication puts the updater in
    // front of both.
    const CheckedApplication application({server.url("/m.json")}, key.public_key_base64,
                                         {framework::plugins::make_single_instance({}), witness}, "test.update.guard");
    ASSERT_TRUE(application.initialised) << application.initialised.error().text;
    // Right after initialisation the guard must be held, with the lock taken and the endpoint
    // answering.
    ASSERT_FALSE(is_lock_free(lock));
    ASSERT_TRUE(does_endpoint_answer(endpoint));

    // A second round shows that the guard taken back after a failed start can be released again.
    for (int confirmation = 1; confirmation <= 2; ++confirmation) {
        SCOPED_TRACE("confirmation " + std::to_string(confirmation));
        const auto answer = confirm_update_task(application.core->handle());
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().text, "Exec format error (os error 8)");
        // One clean-up per confirmation so far: 1 after the first round, 2 after the second.
        EXPECT_EQ(witness->seen.size(), static_cast<std::size_t>(confirmation));
        EXPECT_EQ(witness->seen.back(), (GuardWitness::Guard{true, false})) << "released at the clean-up";
        // Checked after the answer: by then the guard has been taken back.
        EXPECT_FALSE(is_lock_free(lock));
        EXPECT_TRUE(does_endpoint_answer(endpoint));
    }
}

}  // namespace

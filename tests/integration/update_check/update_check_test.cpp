/*
 * Tests run_update_check through a CheckedApplication against a local update server, looking at
 * the updater log file and the update-available events the page receives. The fixture shares one
 * server across the suite and resets it before each test. It also gives each test a fresh home
 * folder holding the log folder and points LOCALAPPDATA at that home. read_log turns the file into
 * time-stamped lines. This lets tests check the two lines each check writes, their shared time
 * stamp, where the log lands, and that failures to write leave the check running. A separate test
 * covers seconds_since_epoch on its own.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <framework/application_core.hpp>
#include <framework/plugins/updater.hpp>

#include "checked_application.hpp"
#include "lib/update_check.hpp"
#include "lib/update_log.hpp"
#include "support.hpp"

using namespace updater_test;
using nlohmann::json;

namespace {

std::uint64_t now_in_seconds()
{
    // Uses the same conversion as the log's time stamps, so the readings taken around a check
    // compare directly with them.
    return seconds_since_epoch(std::chrono::system_clock::now());
}

struct LogLine {
    std::uint64_t time_stamp = 0;
    std::string message;
};

// Splits the log into lines that each end in one line feed; a line not of the
// form "[<digits>] <message>" fails the test.
std::vector<LogLine> read_log(const std::filesystem::path& path)
{
    const std::string text = read_file(path);
    // A non-empty log must end in a line feed, so its last line is complete.
    EXPECT_TRUE(text.empty() || text.back() == '\n') << text;
    std::vector<LogLine> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // A carriage return would mean CRLF line endings, which the log must not use.
        EXPECT_EQ(line.find('\r'), std::string::npos) << line;
        const std::size_t close = line.find("] ");
        if (line.empty() || line.front() != '[' || close == std::string::npos) {
            ADD_FAILURE() << "not a log line: " << line;
            continue;
        }
        // For "[123] msg", the digits between '[' and the first "] " give time_stamp 123, and the
        // text after the space gives message "msg".
        lines.push_back({std::stoull(line.substr(1, close - 1)), line.substr(close + 2)});
    }
    return lines;
}

std::vector<std::string> messages_of(const std::vector<LogLine>& lines)
{
    std::vector<std::string> messages;
    for (const LogLine& line : lines)
        messages.push_back(line.message);
    return messages;
}

// Times before the epoch give 0, and partial seconds are dropped: 1999 ms after the epoch gives 1.
TEST(UpdateLogTimeStamp, WholeSecondsSince1970AndZeroBefore)
{
    using namespace std::chrono;
    const system_clock::time_point epoch;
    const std::pair<system_clock::time_point, std::uint64_t> cases[] = {
        {epoch - hours(24 * 365), 0}, {epoch - milliseconds(500), 0}, {epoch, 0},
        {epoch + milliseconds(1999), 1}, {epoch + seconds(1700000000), 1700000000},
    };
    for (const auto& [time, seconds] : cases)
        EXPECT_EQ(seconds_since_epoch(time), seconds) << seconds;
}

class UpdateCheckTest : public testing::Test {
protected:
    // One server for the whole suite, created before the first test and deleted after the last.
    static void SetUpTestSuite() { server = new UpdateServer(); }
    static void TearDownTestSuite() { delete server; }

    void SetUp() override
    {
        // Resets the shared server so its request log counts only this test's requests.
        server->reset();
        log_folder = home.path() / std::string(update_log_folder_name);
        std::filesystem::create_directory(log_folder);
        log_path = log_folder / "updater.log";
        // With LOCALAPPDATA at the home folder, a check's log is expected at log_path, inside the
        // folder created above.
        setenv("LOCALAPPDATA", home.path().c_str(), 1);
    }

    static std::string manifest_url() { return server->url("/downloads/tarno-tools-latest.json"); }

    static void offer(const std::string& version)
    {
        // The version is served as given, "v" prefix included, so tests can check how prefixed
        // versions compare.
        server->route("/downloads/tarno-tools-latest.json",
                      {{"json", {{"version", version}, {"url", server->url("/p.zip")}, {"signature", "c2ln"}}}});
    }

    static inline UpdateServer* server = nullptr;
    TemporaryFolder home;
    std::filesystem::path log_folder;
    std::filesystem::path log_path;
};

TEST_F(UpdateCheckTest, OutcomesInTheLogAndTheEvent)
{
    const std::string unreachable = "https://127.0.0.1:1/downloads/tarno-tools-latest.json";
    // An empty outcome_line accepts any failure line; requests is the number of requests the local
    // server must log.
    struct Case {
        std::string name;
        std::optional<json> manifest_reply;  // nothing: the route is not set
        std::vector<std::string> endpoints;
        std::string outcome_line;
        std::vector<json> events;
        std::size_t requests;
    };
    const std::string start_line = "开始检查更新 (version=3.3.7)";
    // "unreachable" and "no endpoint" never reach the local server, so they expect 0 requests;
    // every row writes exactly two lines.
    const std::vector<Case> cases = {
        {"no content", json{{"status", 204}}, {manifest_url()}, "无可用更新", {}, 1},
        {"same version", std::nullopt, {manifest_url()}, "无可用更新", {}, 1},
        {"newer", std::nullopt, {manifest_url()}, "发现新版本: 3.4.0 (current=3.3.7)", {"3.4.0"}, 1},
        {"unreachable", std::nullopt, {unreachable},
         "check失败: error sending request for url (" + unreachable + ")", {}, 0},
        {"no endpoint", std::nullopt, {}, "获取updater失败: Updater does not have any endpoints set.", {}, 0},
        {"server error", json{{"status", 500}, {"body", "down"}}, {manifest_url()}, "", {}, 1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        server->reset();
        std::filesystem::remove(log_path);
        // Rows without a reply get an offer chosen by name: "newer" gets v3.4.0, "same version"
        // gets 3.3.7, and the rest get 3.3.6, which they never fetch.
        if (row.manifest_reply)
            server->route("/downloads/tarno-tools-latest.json", *row.manifest_reply);
        else
            offer(row.name == "newer" ? "v3.4.0" : row.name == "same version" ? "3.3.7" : "3.3.6");
        const CheckedApplication application(row.endpoints);

        const std::uint64_t before = now_in_seconds();
        run_update_check(application.core->handle());
        const std::uint64_t after = now_in_seconds();

        const auto lines = read_log(log_path);
        // The log was removed before this row, so exactly the start line and the outcome line are
        // present.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].message, start_line);
        if (!row.outcome_line.empty())
            EXPECT_EQ(lines[1].message, row.outcome_line);
        else
            EXPECT_TRUE(lines[1].message.starts_with("check失败: ")) << lines[1].message;
        // Both lines carry one time stamp, taken once per check.
        EXPECT_EQ(lines[0].time_stamp, lines[1].time_stamp);
        // The stamp lies between the clock readings taken just before and after the call.
        EXPECT_GE(lines[0].time_stamp, before);
        EXPECT_LE(lines[0].time_stamp, after);
        // The "newer" row offers v3.4.0 but expects the payload "3.4.0", without the prefix.
        EXPECT_EQ(application.events(), row.events);
        EXPECT_EQ(server->log().size(), row.requests);
    }
}

TEST_F(UpdateCheckTest, OlderVersionsAreNoUpdate)
{
    // None of these is above 3.3.7: the same version, a prefixed older one, a much older one, and
    // a pre-release of 3.3.7.
    for (const char* version : {"3.3.7", "v3.3.6", "1.0.0", "3.3.7-rc.1"}) {
        SCOPED_TRACE(version);
        std::filesystem::remove(log_path);
        offer(version);
        const CheckedApplication application({manifest_url()});
        run_update_check(application.core->handle());
        EXPECT_EQ(messages_of(read_log(log_path)),
                  (std::vector<std::string>{"开始检查更新 (version=3.3.7)", "无可用更新"}));
        EXPECT_TRUE(application.events().empty());
    }
}

TEST_F(UpdateCheckTest, LinesAreAppendedAfterExistingOnes)
{
    // Existing lines stamped 1, which the checks below must leave in place.
    write_file(log_path, "[1] 开始检查更新 (version=3.3.6)\n[1] 无可用更新\n");
    offer("3.4.0");
    const CheckedApplication application({manifest_url()});
    // Two checks against the offer of 3.4.0 add two lines each, four in all.
    run_update_check(application.core->handle());
    run_update_check(application.core->handle());
    const std::string text = read_file(log_path);
    // The old content stays byte for byte, and the first new line starts right after it.
    EXPECT_TRUE(text.starts_with("[1] 开始检查更新 (version=3.3.6)\n[1] 无可用更新\n[")) << text;
    EXPECT_EQ(messages_of(read_log(log_path)),
              (std::vector<std::string>{"开始检查更新 (version=3.3.6)", "无可用更新", "开始检查更新 (version=3.3.7)",
                                        "发现新版本: 3.4.0 (current=3.3.7)", "开始检查更新 (version=3.3.7)",
                                        "发现新版本: 3.4.0 (current=3.3.7)"}));
}

TEST_F(UpdateCheckTest, ASlowCheckKeepsOneTimeStamp)
{
    // About 2.5 s for the manifest's body, so the clock passes at least one
    // whole second between the two lines.
    const std::string manifest =
        json{{"version", "3.4.0"}, {"url", server->url("/p.zip")}, {"signature", "c2ln"}}.dump();
    server->route("/downloads/tarno-tools-latest.json",
                  {{"body", manifest}, {"type", "application/json"}, {"chunkSize", manifest.size() / 5 + 1},
                   {"chunkDelayMs", 500}});
    const CheckedApplication application({manifest_url()});
    const std::uint64_t before = now_in_seconds();
    run_update_check(application.core->handle());
    const std::uint64_t after = now_in_seconds();

    // Guards the premise: the reply really took at least 2 s, or the time stamp comparison below
    // proves nothing.
    ASSERT_GE(after, before + 2);
    const auto lines = read_log(log_path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].message, "发现新版本: 3.4.0 (current=3.3.7)");
    EXPECT_EQ(lines[0].time_stamp, lines[1].time_stamp);
    // Taken at the start: the slow body came at least 2.5 s after it, however busy the machine.
    EXPECT_GE(lines[0].time_stamp, before);
    // The stamp is at least 2 s before the later reading, so it was taken before the body arrived,
    // not after.
    EXPECT_LE(lines[0].time_stamp + 2, after);
}

TEST_F(UpdateCheckTest, LogLocationFollowsLocalAppData)
{
    // The current folder stands in for "." when LOCALAPPDATA cannot be used.
    TemporaryFolder current;
    std::filesystem::create_directory(current.path() / std::string(update_log_folder_name));
    const auto current_log = current.path() / std::string(update_log_folder_name) / "updater.log";
    const auto previous = std::filesystem::current_path();
    // Changes the process's current folder so the relative fallback resolves inside a temporary
    // folder; it is restored at the end.
    std::filesystem::current_path(current.path());

    struct Case {
        std::string name;
        std::optional<std::string> value;
        std::filesystem::path expected;
    };
    // A trailing slash still finds the home log; unset, empty and non-UTF-8 values all fall back
    // to the current folder.
    const std::vector<Case> cases = {
        {"set", home.path().string(), log_path},
        {"set with a trailing slash", home.path().string() + "/", log_path},
        {"unset", std::nullopt, current_log},
        {"empty", "", current_log},
        {"not UTF-8", home.path().string() + "/\xff", current_log},
    };
    offer("3.3.7");
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(log_path);
        std::filesystem::remove(current_log);
        if (row.value)
            setenv("LOCALAPPDATA", row.value->c_str(), 1);
        else
            unsetenv("LOCALAPPDATA");
        const CheckedApplication application({manifest_url()});
        run_update_check(application.core->handle());
        EXPECT_EQ(messages_of(read_log(row.expected)),
                  (std::vector<std::string>{"开始检查更新 (version=3.3.7)", "无可用更新"}));
        // Only the expected location holds a log; the other path must not exist.
        EXPECT_EQ(std::filesystem::exists(log_path), row.expected == log_path);
        EXPECT_EQ(std::filesystem::exists(current_log), row.expected == current_log);
    }
    // Restores the current folder so later tests resolve relative paths from where they started.
    std::filesystem::current_path(previous);
}

TEST_F(UpdateCheckTest, ALogThatCannotBeWrittenLeavesTheCheckRunning)
{
    struct Case {
        std::string name;
        std::function<void()> prepare;
    };
    // Each preparation breaks the log a different way: a missing folder, a file or folder in the
    // wrong place, a full device, or a read-only folder.
    const std::vector<Case> cases = {
        {"folder missing", [&] { std::filesystem::remove_all(log_folder); }},
        {"a file in the folder's place",
         [&] {
             std::filesystem::remove_all(log_folder);
             write_file(log_folder, "not a folder");
         }},
        {"a folder in the log's place", [&] { std::filesystem::create_directory(log_path); }},
        // Opens, but every write fails as on a full disk.
        {"full disk", [&] { std::filesystem::create_symlink("/dev/full", log_path); }},
        {"folder not writable",
         [&] {
             using std::filesystem::perms;
             std::filesystem::permissions(log_folder, perms::owner_read | perms::owner_exec);
         }},
    };
    offer("3.4.0");
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The superuser writes anywhere, so permissions alone show nothing then.
        if (row.name == "folder not writable" && geteuid() == 0)
            continue;
        // A fresh log folder before each preparation undoes whatever the previous row left.
        std::filesystem::remove_all(log_folder);
        std::filesystem::create_directory(log_folder);
        row.prepare();
        const CheckedApplication application({manifest_url()});
        run_update_check(application.core->handle());
        // The check still reaches the page with the offer, even though the log could not be
        // written.
        EXPECT_EQ(application.events(), std::vector<json>{"3.4.0"});
        // No preparation may end with a regular log file, including the "/dev/full" symlink, which
        // is a character device.
        EXPECT_FALSE(std::filesystem::is_regular_file(log_path));
        // Gives write access back so the folder can be removed by the next row and by the home
        // folder's clean-up.
        if (std::filesystem::is_directory(log_folder))
            std::filesystem::permissions(log_folder, std::filesystem::perms::owner_all);
    }
}

}  // namespace

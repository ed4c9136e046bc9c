// The single-instance guard with real processes: the probe application (which
// reports what the guard hands it) and the shell itself under the test display.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <framework/os/local_socket.hpp>
#include <framework/os/single_instance_lock.hpp>
#include <framework/plugins/single_instance_message.hpp>

#include "child_process.hpp"
#include "x11_windows.hpp"

namespace {

using namespace std::chrono_literals;
using framework::os::LocalConnection;
using framework::os::LocalListener;
using framework::os::SingleInstanceLock;
namespace message = framework::plugins::single_instance;

std::string environment_or_empty(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The permission bits of a file, without the sticky bit.
int file_mode(const std::filesystem::path& path)
{
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0)
        return -1;
    return static_cast<int>(status.st_mode & 0777);
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

framework::os::Deadline in(std::chrono::milliseconds time)
{
    return std::chrono::steady_clock::now() + time;
}

// Sends raw bytes to an endpoint and gives what comes back before the peer
// closes or the timeout passes.
std::string exchange(const std::filesystem::path& endpoint, const std::string& bytes, std::chrono::milliseconds timeout)
{
    auto connection = LocalConnection::connect(endpoint, in(2s));
    if (!connection)
        return "no connection: " + connection.error().text;
    EXPECT_TRUE(connection->send_all(std::as_bytes(std::span(bytes)), in(2s)));
    std::string received;
    std::byte next{};
    const auto deadline = in(timeout);
    while (connection->receive_exact(std::span(&next, 1), deadline))
        received.push_back(static_cast<char>(next));
    return received;
}

std::string frame(std::uint64_t kind, const std::string& payload, std::optional<std::uint32_t> length = std::nullopt)
{
    const auto header = message::encode_frame_header({kind, length.value_or(static_cast<std::uint32_t>(payload.size()))});
    return std::string(reinterpret_cast<const char*>(header.data()), header.size()) + payload;
}

// The next client of the listener, or an error when none comes in time.
framework::Result<LocalConnection> accept_within(LocalListener& listener, std::chrono::milliseconds timeout)
{
    auto stop = framework::os::StopSignal::create();
    if (!stop)
        return tl::make_unexpected(stop.error());
    std::atomic<bool> accepted = false;
    std::thread watchdog([&] {
        if (!wait_until([&] { return accepted.load(); }, timeout))
            stop->raise();
    });
    auto client = listener.accept(*stop);
    accepted = true;
    watchdog.join();
    return client;
}

const std::string answer_one = [] {
    const auto answer = message::encode_answer(1);
    return std::string(reinterpret_cast<const char*>(answer.data()), answer.size());
}();

class GuardTest : public ::testing::Test {
protected:
    void require(const std::string& program_variable, const std::string& identifier)
    {
        m_program = environment_or_empty(program_variable.c_str());
        if (m_program.empty() || environment_or_empty("DISPLAY").empty())
            GTEST_SKIP() << "needs " << program_variable << " and a display";
        m_identifier = identifier;
    }

    std::unique_ptr<ChildProcess> launch(std::vector<std::string> extra_arguments = {},
                                         std::optional<std::filesystem::path> working_directory = std::nullopt,
                                         bool remove_working_directory = false)
    {
        ChildProcess::Options options;
        options.arguments.push_back(m_program);
        for (std::string& argument : extra_arguments)
            options.arguments.push_back(std::move(argument));
        options.environment = m_folders.environment(m_with_runtime_folder);
        if (m_cache_folder)
            options.environment["XDG_CACHE_HOME"] = m_cache_folder->string();
        options.environment["PROBE_IDENTIFIER"] = m_identifier;
        options.working_directory = working_directory.value_or(m_folders.root());
        options.remove_working_directory = remove_working_directory;
        options.standard_error_file = m_standard_error_file;
        return std::make_unique<ChildProcess>(options);
    }

    [[nodiscard]] std::filesystem::path runtime_folder() const
    {
        if (m_with_runtime_folder)
            return m_folders.runtime();
        return cache_folder() / (m_identifier + "-runtime" + m_fallback_suffix);
    }
    [[nodiscard]] std::filesystem::path cache_folder() const { return m_cache_folder.value_or(m_folders.root() / "cache"); }
    // Where an earlier fallback lay, open to anyone who takes the name first.
    [[nodiscard]] std::filesystem::path temporary_runtime_folder() const
    {
        return m_folders.root() / "tmp" / ("runtime-" + std::to_string(getuid()));
    }
    [[nodiscard]] std::filesystem::path endpoint() const { return runtime_folder() / (m_identifier + "-siw"); }
    [[nodiscard]] std::filesystem::path lock_file() const { return runtime_folder() / (m_identifier + "-sim"); }

    [[nodiscard]] bool is_endpoint_answering() const { return LocalConnection::connect(endpoint(), in(1s)).has_value(); }

    // Holds the lock from this test process, as another instance would.
    [[nodiscard]] SingleInstanceLock hold_lock() const
    {
        auto lock = SingleInstanceLock::open(lock_file());
        EXPECT_TRUE(lock);
        EXPECT_TRUE(lock->claim_first().value_or(false));
        return std::move(*lock);
    }

    TestFolders m_folders;
    bool m_with_runtime_folder = true;
    // Without a runtime folder: the cache folder (when not the default one) and
    // the suffix of the fallback folder the guard is expected to choose there.
    std::optional<std::filesystem::path> m_cache_folder;
    std::string m_fallback_suffix;
    std::string m_program;
    std::string m_identifier;
    // Where the next launches write their standard error; the test's own when empty.
    std::filesystem::path m_standard_error_file;
};

class GuardProbeTest : public GuardTest {
protected:
    void SetUp() override { require("GUARD_PROBE", "test.guard-probe"); }

    std::unique_ptr<ChildProcess> start_ready()
    {
        auto process = launch();
        EXPECT_EQ(process->read_line(20s), "ready");
        return process;
    }

    // A further launch with `extra` ends with 0 and reaches the running `first`.
    void expect_forwarded_to(ChildProcess& first, const std::vector<std::string>& extra)
    {
        auto later = launch(extra);
        EXPECT_EQ(later->wait(10s), 0);
        std::vector<std::string> arguments = {m_program};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        EXPECT_EQ(next_forwarded(first)["arguments"], nlohmann::json(arguments));
    }

    static nlohmann::json next_forwarded(ChildProcess& process)
    {
        auto line = process.read_line(10s);
        if (!line)
            return nullptr;
        return nlohmann::json::parse(*line);
    }
};

TEST_F(GuardProbeTest, LaterLaunchIsForwardedToTheFirst)
{
    auto first = start_ready();
    ASSERT_TRUE(is_endpoint_answering());
    const std::filesystem::path directory = m_folders.root() / "d";
    std::filesystem::create_directory(directory);

    auto second = launch({"--x", "a|b", "", "\xFF" "ok"}, directory);
    EXPECT_EQ(second->wait(10s), 0);
    EXPECT_EQ(second->read_line(1s), std::nullopt) << "the second launch must end before its window";

    const nlohmann::json forwarded = next_forwarded(*first);
    EXPECT_EQ(forwarded["working_directory"], directory.string());
    const std::vector<std::string> arguments = {m_program, "--x", "a", "b", "", "\xEF\xBF\xBD" "ok"};
    EXPECT_EQ(forwarded["arguments"], nlohmann::json(arguments));
    EXPECT_EQ(first->wait(0ms), std::nullopt) << "the first instance keeps running";
}

// Only this user may reach the endpoint or touch the lock.
TEST_F(GuardProbeTest, EndpointAndLockArePrivate)
{
    auto first = start_ready();
    EXPECT_EQ(file_mode(endpoint()), 0600);
    EXPECT_EQ(file_mode(lock_file()), 0600);
}

TEST_F(GuardProbeTest, WithoutRuntimeFolderAPrivateCacheFolderServes)
{
    m_with_runtime_folder = false;
    auto first = start_ready();
    EXPECT_EQ(file_mode(runtime_folder()), 0700);
    EXPECT_TRUE(is_endpoint_answering());
    expect_forwarded_to(*first, {"--x"});
    EXPECT_FALSE(std::filesystem::exists(temporary_runtime_folder())) << "the shared temporary folder is not used";
}

// A home folder so deep that the endpoint's path is longer than a socket
// address holds.
TEST_F(GuardProbeTest, LongCachePathStillMeets)
{
    m_with_runtime_folder = false;
    m_cache_folder = m_folders.root() / std::string(60, 'h') / std::string(60, 'c') / ".cache";
    auto first = start_ready();
    ASSERT_GT(endpoint().native().size(), 107u);
    EXPECT_TRUE(std::filesystem::is_socket(endpoint()));
    expect_forwarded_to(*first, {"--long"});
}

enum class Planted { open_folder, file, link };
enum class Location { temporary, cache };

struct Plant {
    const char* name;  // a test name
    Planted what;
    Location where;
    const char* fallback_suffix;  // of the folder the guard should meet in
};

// A folder of another user open to all, as someone may have made it first. As
// root the test gives it to "nobody"; otherwise it stays the test's own, which
// the guard refuses just the same for being open to all.
void plant_open_folder(const std::filesystem::path& path)
{
    std::filesystem::create_directory(path);
    std::filesystem::permissions(path, std::filesystem::perms::all);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    }
}

class GuardPlantTest : public GuardProbeTest, public ::testing::WithParamInterface<Plant> { };

// Whatever holds a name the guard looks at never splits it into two instances,
// and a link is never followed: the private folder it points to stays empty.
TEST_P(GuardPlantTest, LaterLaunchIsStillForwarded)
{
    const Plant& plant = GetParam();
    m_with_runtime_folder = false;
    const std::filesystem::path place = plant.where == Location::temporary
        ? temporary_runtime_folder()
        : cache_folder() / (m_identifier + "-runtime");
    const std::filesystem::path link_target = m_folders.root() / "target";
    std::filesystem::create_directory(link_target);
    std::filesystem::permissions(link_target, std::filesystem::perms::owner_all);
    switch (plant.what) {
    case Planted::open_folder:
        plant_open_folder(place);
        break;
    case Planted::file:
        std::ofstream(place) << "planted";
        break;
    case Planted::link:
        std::filesystem::create_directory_symlink(link_target, place);
        break;
    }
    m_fallback_suffix = plant.fallback_suffix;

    auto first = start_ready();
    EXPECT_TRUE(is_endpoint_answering());
    expect_forwarded_to(*first, {"--planted"});
    EXPECT_TRUE(std::filesystem::is_empty(link_target));
    if (plant.what == Planted::open_folder) {
        EXPECT_TRUE(std::filesystem::is_empty(place));
    }
    if (plant.what == Planted::file) {
        EXPECT_EQ(std::filesystem::file_size(place), 7u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Planted, GuardPlantTest,
    ::testing::Values(Plant{"OthersOpenFolderInTemporary", Planted::open_folder, Location::temporary, ""},
                      Plant{"FileInTemporary", Planted::file, Location::temporary, ""},
                      Plant{"LinkInTemporary", Planted::link, Location::temporary, ""},
                      Plant{"OthersOpenFolderInCache", Planted::open_folder, Location::cache, "-2"},
                      Plant{"FileInCache", Planted::file, Location::cache, "-2"},
                      Plant{"LinkInCache", Planted::link, Location::cache, "-2"}),
    [](const ::testing::TestParamInfo<Plant>& info) { return std::string(info.param.name); });

TEST_F(GuardProbeTest, NormalEndReleasesTheGuard)
{
    auto first = start_ready();
    first->close_input();
    EXPECT_EQ(first->wait(10s), 0);
    EXPECT_FALSE(std::filesystem::exists(endpoint()));

    auto next = start_ready();
    EXPECT_TRUE(is_endpoint_answering());
    expect_forwarded_to(*next, {"again"});
}

// The lock is held but nothing serves the endpoint (an instance that has not
// set it up yet, or an independent instance after the first ended).
TEST_F(GuardProbeTest, HeldLockWithoutEndpointMeansIndependentInstances)
{
    auto held = hold_lock();
    auto independent = start_ready();
    EXPECT_FALSE(std::filesystem::exists(endpoint()));

    held.release();
    // The independent instance keeps the lock held: the next launch is independent too.
    auto another = start_ready();
    EXPECT_FALSE(std::filesystem::exists(endpoint()));

    independent->close_input();
    another->close_input();
    EXPECT_EQ(independent->wait(10s), 0);
    EXPECT_EQ(another->wait(10s), 0);
    auto first = start_ready();
    EXPECT_TRUE(is_endpoint_answering());
}

// The clean-up before exit taken back, as after an installer that did not
// start: the first instance stays the first, every time, and its normal end
// releases the guard as ever.
TEST_F(GuardProbeTest, AnAbandonedExitKeepsTheFirstInstance)
{
    auto first = start_ready();
    for (const std::string round : {"one", "two"}) {
        SCOPED_TRACE(round);
        first->write_line("before-exit");
        EXPECT_EQ(first->read_line(10s), "before-exit done");
        EXPECT_FALSE(std::filesystem::exists(endpoint()));
        first->write_line("exit-abandoned");
        EXPECT_EQ(first->read_line(10s), "exit-abandoned done");
        expect_forwarded_to(*first, {round});
    }
    first->close_input();
    EXPECT_EQ(first->wait(10s), 0);
    EXPECT_FALSE(std::filesystem::exists(endpoint()));

    auto next = start_ready();
    expect_forwarded_to(*next, {"again"});
}

// A launch made while the guard is released becomes the first instance; the
// instance whose exit is abandoned then runs on beside it as an independent
// one and says so.
TEST_F(GuardProbeTest, ALaunchWhileTheGuardIsReleasedStaysTheFirst)
{
    m_standard_error_file = m_folders.root() / "first-stderr.txt";
    auto first = start_ready();
    m_standard_error_file.clear();
    first->write_line("before-exit");
    ASSERT_EQ(first->read_line(10s), "before-exit done");
    auto second = start_ready();

    first->write_line("exit-abandoned");
    EXPECT_EQ(first->read_line(10s), "exit-abandoned done");
    std::ifstream errors(m_folders.root() / "first-stderr.txt");
    const std::string reported((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
    EXPECT_NE(reported.find("single-instance guard: another launch became the first instance while the guard was "
                            "released: this instance runs on without the guard\n"),
              std::string::npos)
        << reported;
    expect_forwarded_to(*second, {"to-the-second"});
    first->write_line("ping");
    EXPECT_EQ(first->read_line(10s), "echo ping");

    // The independent instance shares the lock: after the second ends, a launch is independent too.
    second->close_input();
    EXPECT_EQ(second->wait(10s), 0);
    auto third = start_ready();
    EXPECT_FALSE(std::filesystem::exists(endpoint()));
}

TEST_F(GuardProbeTest, KilledFirstInstanceBlocksNothing)
{
    auto first = start_ready();
    first->send_signal(SIGKILL);
    EXPECT_EQ(first->wait(10s), 128 + SIGKILL);
    ASSERT_TRUE(std::filesystem::exists(endpoint())) << "a crash leaves the socket file behind";

    auto next = start_ready();
    EXPECT_TRUE(is_endpoint_answering());
    expect_forwarded_to(*next, {"after-crash"});
}

TEST_F(GuardProbeTest, BadInputIsAnsweredOrDropped)
{
    auto first = start_ready();

    // A client that connects and never writes is dropped; the UI thread goes on
    // meanwhile, and a launch behind it still gets through.
    auto silent = LocalConnection::connect(endpoint(), in(2s));
    ASSERT_TRUE(silent);
    first->write_line("ping");
    EXPECT_EQ(first->read_line(10s), "echo ping");
    std::byte unread{};
    EXPECT_FALSE(silent->receive_exact(std::span(&unread, 1), in(0ms))) << "still connected, nothing answered";
    expect_forwarded_to(*first, {"behind-silent"});

    EXPECT_EQ(exchange(endpoint(), frame(7, "/w|p"), 5s), answer_one) << "another kind is answered and ignored";
    EXPECT_EQ(exchange(endpoint(), "\x06\x06\x00", 5s), "") << "a short header is dropped";
    EXPECT_EQ(exchange(endpoint(), frame(message::forwarded_launch_kind, "", message::largest_payload + 1), 5s), "")
        << "an oversized frame is dropped unread";
    EXPECT_EQ(exchange(endpoint(), frame(message::forwarded_launch_kind, "/w|p", 100), 5s), "")
        << "a payload shorter than announced is dropped";
    EXPECT_EQ(exchange(endpoint(), frame(message::forwarded_launch_kind, "/w|no-zero"), 5s), answer_one);
    EXPECT_EQ(next_forwarded(*first), nlohmann::json({{"working_directory", "/w"}, {"arguments", {"no-zero"}}}))
        << "only the frame without a zero byte reached the callback, read to its end";

    first->close_input();
    EXPECT_EQ(first->wait(10s), 0);
}

class GuardShellTest : public GuardTest {
protected:
    void SetUp() override { require("TARNO_TOOLS", environment_or_empty("SHELL_IDENTIFIER")); }

    std::unique_ptr<ChildProcess> start_with_window()
    {
        auto process = launch();
        EXPECT_TRUE(wait_until([&] { return count_visible_windows(process->id()) == 1; }, 30s));
        return process;
    }

    // A second launch ends with 0 before its window; the first keeps running, unchanged.
    void expect_second_launch_to_leave_one_window()
    {
        auto first = start_with_window();
        ASSERT_TRUE(wait_until([&] { return is_endpoint_answering(); }, 5s));

        auto second = launch({"--x"});
        EXPECT_EQ(second->wait(10s), 0);
        EXPECT_EQ(count_visible_windows(first->id()), 1);
        EXPECT_EQ(first->wait(0ms), std::nullopt);
    }
};

TEST_F(GuardShellTest, SecondLaunchEndsWithoutAWindowAndTheFirstIsUnchanged)
{
    expect_second_launch_to_leave_one_window();
}

TEST_F(GuardShellTest, PlantedTemporaryFolderLeavesOneWindow)
{
    m_with_runtime_folder = false;
    plant_open_folder(temporary_runtime_folder());
    expect_second_launch_to_leave_one_window();
}

TEST_F(GuardShellTest, ClosingTheFirstLetsTheNextLaunchBeFirst)
{
    auto first = start_with_window();
    EXPECT_EQ(close_windows(first->id()), 1);
    EXPECT_EQ(first->wait(15s), 0);
    EXPECT_FALSE(std::filesystem::exists(endpoint()));

    auto next = start_with_window();
    EXPECT_TRUE(wait_until([&] { return is_endpoint_answering(); }, 5s));
}

TEST_F(GuardShellTest, HeldLockWithoutEndpointRunsIndependent)
{
    auto held = hold_lock();
    auto independent = start_with_window();
    EXPECT_FALSE(std::filesystem::exists(endpoint()));
}

TEST_F(GuardShellTest, KilledFirstInstanceBlocksNothing)
{
    auto first = start_with_window();
    ASSERT_TRUE(wait_until([&] { return is_endpoint_answering(); }, 5s));
    first->send_signal(SIGKILL);
    EXPECT_EQ(first->wait(10s), 128 + SIGKILL);

    auto next = start_with_window();
    ASSERT_TRUE(wait_until([&] { return is_endpoint_answering(); }, 5s));
    auto forwarded = launch();
    EXPECT_EQ(forwarded->wait(10s), 0);
    EXPECT_EQ(count_visible_windows(next->id()), 1);
}

// A test listener in place of a running instance receives exactly the bytes
// the shell sends.
TEST_F(GuardShellTest, WireFormatOfAForwardedLaunch)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        bool remove_working_directory;
        std::string expected_after_directory;  // "|<program>" follows the directory
    };
    const std::vector<Case> cases = {
        {"one extra argument", {"--x"}, false, "|--x"},
        {"an argument with a bar", {"a|b"}, false, "|a|b"},
        {"an empty argument", {"", "z"}, false, "||z"},
        {"invalid UTF-8", {"\xFF" "ok"}, false, "|\xEF\xBF\xBD" "ok"},
        {"unreadable working directory", {"--x"}, true, "|--x"},
    };
    auto held = hold_lock();
    auto listener = LocalListener::listen(endpoint(), framework::os::StaleSocket::replace);
    ASSERT_TRUE(listener);

    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const std::filesystem::path directory = m_folders.root() / "d";
        std::filesystem::create_directory(directory);
        auto process = launch(row.arguments, directory, row.remove_working_directory);
        auto client = accept_within(*listener, 20s);
        ASSERT_TRUE(client) << "the shell never connected";

        std::array<std::byte, message::frame_header_size> header_bytes{};
        ASSERT_TRUE(client->receive_exact(header_bytes, in(5s)));
        const auto header = message::decode_frame_header(header_bytes);
        std::string payload(header.payload_length, '\0');
        ASSERT_TRUE(client->receive_exact(std::as_writable_bytes(std::span(payload)), in(5s)));
        ASSERT_TRUE(client->send_all(message::encode_answer(1), in(5s)));

        const std::string directory_text = row.remove_working_directory ? "" : directory.string();
        EXPECT_EQ(header.kind, 1542u);
        EXPECT_EQ(payload, directory_text + "|" + m_program + row.expected_after_directory + std::string(1, '\0'));
        EXPECT_EQ(process->wait(10s), 0);
        std::error_code ignored;
        std::filesystem::remove(directory, ignored);
    }
}

// A running instance that takes the frame but never answers holds a later
// launch for a bounded time only.
TEST_F(GuardShellTest, UnansweredLaunchStillEnds)
{
    auto held = hold_lock();
    auto listener = LocalListener::listen(endpoint(), framework::os::StaleSocket::replace);
    ASSERT_TRUE(listener);
    auto process = launch({"--x"});
    auto client = accept_within(*listener, 20s);
    ASSERT_TRUE(client);
    EXPECT_EQ(process->wait(15s), 0);
}

}  // namespace

// The end of the process while work is under way. Each case runs in a forked
// child (a death test) that starts busy work, waits until it is busy, and
// ends the process the way the framework does when its loop ends. Under
// AddressSanitizer a thread meeting destroyed state would print a report and
// change the exit code.
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <latch>
#include <mutex>
#include <netinet/in.h>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include <framework/app_runtime.hpp>
#include <framework/application_core.hpp>
#include <framework/os/thread.hpp>
#include <framework/plugins/updater.hpp>

#include "lib/update_check.hpp"
#include "lib/update_log.hpp"

namespace {

// State with static storage duration, as libraries keep it. Destroying it
// while a thread still uses it is the fault a clean exit must rule out.
void touch_static_state()
{
    static std::mutex mutex;
    static std::deque<std::string> entries;
    std::lock_guard lock(mutex);
    entries.emplace_back("an entry long enough to live on the heap");
    if (entries.size() > 64)
        entries.pop_front();
}

// Reports on stderr, at the exit event, how many tasks were still running:
// the runtime must have stopped before the plugins are taken down.
class ExitWitness final : public framework::Plugin {
public:
    explicit ExitWitness(const std::atomic<int>& running_tasks) : m_running_tasks(running_tasks) { }
    std::string_view name() const override { return "exit-witness"; }
    void on_exit(const framework::ApplicationHandle&) override
    {
        std::fprintf(stderr, "exit hook with %d tasks running\n", m_running_tasks.load());
        has_run = true;
    }

    static inline std::atomic<bool> has_run = false;

private:
    const std::atomic<int>& m_running_tasks;
};

std::shared_ptr<framework::ApplicationCore> make_application(std::vector<std::shared_ptr<framework::Plugin>> plugins,
                                                             nlohmann::ordered_json updater_settings = nullptr)
{
    framework::ApplicationContext context;
    context.package.name = "exit-test";
    context.package.version = framework::SemanticVersion::parse("3.3.7").value();
    if (!updater_settings.is_null())
        context.config.plugins["updater"] = std::move(updater_settings);
    return std::make_shared<framework::ApplicationCore>(std::move(context), std::move(plugins),
                                                        framework::InvokeHandler{}, framework::SetupHook{});
}

// Busy tasks on AppRuntime and a detached thread that keeps using the
// application and the runtime, all touching static state, then the end.
[[noreturn]] void end_while_busy(int exit_code)
{
    constexpr int task_count = 6;
    static std::atomic<int> running_tasks = 0;
    auto core = make_application({std::make_shared<ExitWitness>(running_tasks)});
    const framework::ApplicationHandle app = core->handle();
    std::latch busy(task_count + 1);

    for (int task = 0; task < task_count; ++task) {
        framework::AppRuntime::get().post([&busy] {
            ++running_tasks;
            busy.count_down();
            while (!framework::AppRuntime::is_stopping())
                touch_static_state();
            --running_tasks;
        });
    }
    // Like the update thread it is never joined: it runs one task on the
    // runtime, then keeps going until the process ends under it.
    auto thread = framework::os::Thread::start(
        [app, &busy] {
            framework::block_on_app_runtime([] { touch_static_state(); });
            busy.count_down();
            for (;;) {
                touch_static_state();
                app.emit_to_ui("update-available", app.package_version());
            }
        },
        std::nullopt, std::nullopt);
    if (!thread)
        std::abort();
    thread->detach();

    busy.wait();
    app.end_process(exit_code);
}

TEST(ProcessExit, EndsWhileTasksAndAThreadAreBusy)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    constexpr int iterations = 100;
    for (int iteration = 0; iteration < iterations; ++iteration) {
        const int exit_code = iteration % 2 == 0 ? 0 : 3;
        EXPECT_EXIT(end_while_busy(exit_code), testing::ExitedWithCode(exit_code),
                    "^exit hook with 0 tasks running\n$")
            << "iteration " << iteration;
        if (HasFailure())
            break;
    }
}

void wait_until_stopping()
{
    while (!framework::AppRuntime::is_stopping())
        std::this_thread::yield();
}

enum class FirstCaller { main_thread, worker };

std::latch g_started(2);  // the busy task and the worker that ends the process
std::latch g_others_calling(2);  // the callers after the first
std::atomic<int> g_running_tasks = 0;

[[noreturn]] void end_after_the_first(const framework::ApplicationHandle& app, int exit_code)
{
    wait_until_stopping();
    g_others_calling.count_down();
    app.end_process(exit_code);
}

// Three threads end the process, the main thread, a worker of the runtime
// and a thread of their own, while another task still runs: `first` begins,
// and the others follow once the runtime is stopping. The task goes on until
// they are about to call, so a later caller that did not wait for the first
// would end the process before the task ended, or with its own code.
[[noreturn]] void end_from_three_threads(FirstCaller first)
{
    auto core = make_application({std::make_shared<ExitWitness>(g_running_tasks)});
    const framework::ApplicationHandle app = core->handle();
    framework::AppRuntime::get().post([] {
        ++g_running_tasks;
        g_started.count_down();
        wait_until_stopping();
        g_others_calling.wait();
        --g_running_tasks;
    });
    framework::AppRuntime::get().post([first, app] {
        g_started.count_down();
        if (first != FirstCaller::worker)
            end_after_the_first(app, 5);
        g_started.wait();
        app.end_process(5);
    });
    auto thread = framework::os::Thread::start([app] { end_after_the_first(app, 6); }, std::nullopt, std::nullopt);
    if (!thread)
        std::abort();
    thread->detach();

    if (first != FirstCaller::main_thread)
        end_after_the_first(app, 3);
    g_started.wait();
    app.end_process(3);
}

TEST(ProcessExit, TheFirstOfSeveralCallersEndsItOnceAfterTheTasks)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    constexpr int iterations = 50;
    for (const auto& [first, exit_code] : {std::pair{FirstCaller::main_thread, 3}, std::pair{FirstCaller::worker, 5}}) {
        for (int iteration = 0; iteration < iterations; ++iteration) {
            EXPECT_EXIT(end_from_three_threads(first), testing::ExitedWithCode(exit_code),
                        "^exit hook with 0 tasks running\n$")
                << "first caller exits with " << exit_code << ", iteration " << iteration;
            if (HasFailure())
                return;
        }
    }
}

// Whether the process's main thread sleeps, waiting for something.
bool is_main_thread_waiting()
{
    std::ifstream stat("/proc/self/task/" + std::to_string(getpid()) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state follows the command name, which is in parentheses.
    const auto name_end = line.rfind(')');
    return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'S';
}

// A capture whose destructor still works once the end has begun, until the
// main thread that ends the process waits for it, or has run the exit hooks
// without waiting. The task runs until its captures are destroyed, so the end
// must wait for this line.
struct SlowCapture {
    SlowCapture() = default;
    SlowCapture(const SlowCapture&) = delete;
    SlowCapture& operator=(const SlowCapture&) = delete;
    ~SlowCapture()
    {
        wait_until_stopping();
        while (!is_main_thread_waiting() && !ExitWitness::has_run)
            std::this_thread::yield();
        std::fputs("capture destroyed\n", stderr);
    }
};

[[noreturn]] void end_while_a_capture_is_destroyed()
{
    static std::atomic<int> running_tasks = 0;
    auto core = make_application({std::make_shared<ExitWitness>(running_tasks)});
    const framework::ApplicationHandle app = core->handle();
    std::latch body_done(1);
    framework::AppRuntime::get().post([capture = std::make_shared<SlowCapture>(), &body_done] { body_done.count_down(); });
    body_done.wait();
    app.end_process(7);
}

TEST(ProcessExit, WaitsForATaskUntilItsCapturesAreDestroyed)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    constexpr int iterations = 50;
    for (int iteration = 0; iteration < iterations; ++iteration) {
        EXPECT_EXIT(end_while_a_capture_is_destroyed(), testing::ExitedWithCode(7),
                    "^capture destroyed\nexit hook with 0 tasks running\n$")
            << "iteration " << iteration;
        if (HasFailure())
            return;
    }
}

// A task that ends its worker thread by pthread_exit() unwinds that thread
// alone: the process goes on, the task counts as ended, and the end does not
// wait for it.
[[noreturn]] void end_after_a_task_ended_its_thread()
{
    static std::atomic<int> running_tasks = 0;
    auto core = make_application({std::make_shared<ExitWitness>(running_tasks)});
    const framework::ApplicationHandle app = core->handle();
    static std::latch unwound(1);
    struct SignalOnUnwind {
        ~SignalOnUnwind() { unwound.count_down(); }
    };
    framework::AppRuntime::get().post([] {
        const SignalOnUnwind signal;
        pthread_exit(nullptr);
    });
    unwound.wait();
    app.end_process(9);
}

TEST(ProcessExit, ATaskThatEndsItsWorkerByPthreadExitDoesNotHoldTheEnd)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(end_after_a_task_ended_its_thread(), testing::ExitedWithCode(9), "^exit hook with 0 tasks running\n$");
}

// A loopback listener that takes connections and never answers them.
class SilentServer {
public:
    SilentServer()
    {
        m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0
            || listen(m_socket, 4) != 0
            || getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        m_port = ntohs(address.sin_port);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    ~SilentServer() { close(m_socket); }

    [[nodiscard]] std::string url() const { return "https://127.0.0.1:" + std::to_string(m_port) + "/m.json"; }
    // Waits for the next client and keeps its connection open, unanswered.
    void accept_client() const
    {
        if (accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC) < 0)
            std::abort();
    }

private:
    int m_socket = -1;
    int m_port = 0;
};

// The update thread's check waits on a server that never answers; the end
// abandons the wait instead of waiting for ever, and the log keeps its start
// line only: a check cut short by the end is no failed check.
[[noreturn]] void end_while_the_update_check_waits(const SilentServer& server)
{
    auto core = make_application({framework::plugins::make_updater()}, {{"endpoints", {server.url()}}});
    if (!core->initialise_plugins())
        std::abort();
    const framework::ApplicationHandle app = core->handle();
    auto thread = framework::os::Thread::start([app] { update_check_thread(app); }, std::nullopt, std::nullopt);
    if (!thread)
        std::abort();
    thread->detach();
    server.accept_client();
    app.end_process(0);
}

TEST(ProcessExit, AbandonsTheUpdateCheckWaitingOnTheNetwork)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    char pattern[] = "/tmp/exit-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path base = pattern;
    const std::filesystem::path log = update_log_path(base.string());
    std::filesystem::create_directories(log.parent_path());
    setenv("LOCALAPPDATA", base.c_str(), 1);
    const SilentServer server;

    EXPECT_EXIT(end_while_the_update_check_waits(server), testing::ExitedWithCode(0), "^$");

    std::ifstream file(log);
    const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(content.ends_with("] 开始检查更新 (version=3.3.7)\n")) << content;
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 1) << content;
    std::filesystem::remove_all(base);
}

}  // namespace

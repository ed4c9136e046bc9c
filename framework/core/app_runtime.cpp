#include "framework/app_runtime.hpp"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cxxabi.h>
#include <thread>
#include <utility>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "framework/os/failure_report.hpp"
#include "framework/os/thread.hpp"

namespace framework {
namespace {

thread_local bool t_is_runtime_worker = false;
thread_local bool t_has_stopped_in_task = false;
std::atomic<bool> g_is_stopping = false;

std::size_t worker_count()
{
    return std::max(2u, std::thread::hardware_concurrency());
}

}  // namespace

// One queue of tasks, run by worker threads of our own. A pool's own threads
// would end the process on anything that leaves a task, a worker that
// pthread_exit() unwinds included; ours let such a worker end alone.
struct AppRuntime::Pool {
    asio::io_context tasks;
    asio::executor_work_guard<asio::io_context::executor_type> keeps_running = asio::make_work_guard(tasks);
};

// Counts a started task as ended when it goes out of scope, however the task ends.
class AppRuntime::RunningTask {
public:
    explicit RunningTask(AppRuntime& runtime) : m_runtime(runtime) { }
    RunningTask(const RunningTask&) = delete;
    RunningTask& operator=(const RunningTask&) = delete;
    ~RunningTask()
    {
        {
            std::lock_guard lock(m_runtime.m_mutex);
            --m_runtime.m_running_tasks;
        }
        m_runtime.m_no_task_runs.notify_all();
    }

private:
    AppRuntime& m_runtime;
};

AppRuntime::~AppRuntime() = default;

AppRuntime& AppRuntime::get()
{
    // Never destroyed: the process ends without running static destructors.
    static AppRuntime* runtime = new AppRuntime();
    return *runtime;
}

void AppRuntime::post(std::function<void()> task)
{
    std::lock_guard lock(m_mutex);
    if (g_is_stopping) {
        m_kept_after_stop.push_back(std::move(task));
        return;
    }
    if (!m_pool)
        m_pool = start_pool();
    asio::post(m_pool->tasks, [this, task = std::move(task)]() mutable { run(task); });
}

std::unique_ptr<AppRuntime::Pool> AppRuntime::start_pool()
{
    auto pool = std::make_unique<Pool>();
    // Never joined, like the pool: the process ends under the workers.
    for (std::size_t worker = 0; worker < worker_count(); ++worker) {
        auto thread = os::Thread::start([pool = pool.get()] { pool->tasks.run(); }, std::nullopt, "app runtime");
        if (!thread) {
            // Fewer workers run the tasks later; without any, tasks wait as after the stop.
            os::report_failure("AppRuntime: starting a worker", thread.error().text);
            continue;
        }
        thread->detach();
    }
    return pool;
}

void AppRuntime::run(std::function<void()>& queued)
{
    t_is_runtime_worker = true;
    {
        std::lock_guard lock(m_mutex);
        // The pool may still hand out a task it took before the stop.
        if (g_is_stopping) {
            m_kept_after_stop.push_back(std::exchange(queued, nullptr));
            return;
        }
        ++m_running_tasks;
    }
    // Declared first, so it ends last: the task runs until its captures are destroyed.
    const RunningTask running(*this);
    const std::function<void()> task = std::exchange(queued, nullptr);
    try {
        task();
    } catch (abi::__forced_unwind&) {
        // pthread_exit() or a cancellation unwinding the worker: swallowing it
        // would abort the process.
        throw;
    } catch (...) {
        // A task body is a boundary: nothing it throws may end a worker thread.
        os::report_caught_exception("AppRuntime task");
    }
    assert(!t_has_stopped_in_task && "a worker that waited for the stop must end the process");
}

bool AppRuntime::is_worker_thread() const
{
    return t_is_runtime_worker;
}

bool AppRuntime::stop_and_join()
{
    std::unique_lock lock(m_mutex);
    const bool is_first = !g_is_stopping.exchange(true);
    if (is_first && m_pool)
        m_pool->tasks.stop();
    if (t_is_runtime_worker) {
        // This worker's task goes no further than this call, and the process
        // ends under it: it no longer counts as running.
        assert(!t_has_stopped_in_task && "a worker that waited for the stop must end the process");
        t_has_stopped_in_task = true;
        --m_running_tasks;
        m_no_task_runs.notify_all();
    }
    m_no_task_runs.wait(lock, [this] { return m_running_tasks == 0; });
    return is_first;
}

bool AppRuntime::is_stopping()
{
    return g_is_stopping;
}

}  // namespace framework

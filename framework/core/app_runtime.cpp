#include "framework/app_runtime.hpp"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cxxabi.h>
#include <thread>
#include <utility>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "framework/os/failure_report.hpp"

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

struct AppRuntime::Pool {
    asio::thread_pool pool{worker_count()};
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
        m_pool = std::make_unique<Pool>();
    asio::post(m_pool->pool, [this, task = std::move(task)]() mutable { run(task); });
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
        m_pool->pool.stop();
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

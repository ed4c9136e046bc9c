#pragma once

#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace framework {

// The framework's multi-thread async runtime: a thread pool created on first
// use. It runs until the process ends, which stops it first (stop_and_join()).
class AppRuntime {
public:
    [[nodiscard]] static AppRuntime& get();

    // Queues the task on a worker thread. Once the runtime has stopped, tasks
    // are kept but never run: whoever waits for one waits until the process
    // ends, which follows the stop directly.
    void post(std::function<void()> task);
    // Whether the calling thread is one of the runtime's workers.
    [[nodiscard]] bool is_worker_thread() const;

    // Part of ending the process, for every thread that ends it: queued tasks
    // never start, and the call waits until no task runs but those whose
    // workers wait in this call too. A worker that calls it cannot wait for its
    // own task, which counts as ended: the process must end under it. Long
    // waits watch is_stopping() and give up (the HTTP client abandons its
    // transfer). Gives whether this call began the stop.
    [[nodiscard]] bool stop_and_join();
    // Whether the process is ending: stop_and_join() has begun. Any thread may ask.
    [[nodiscard]] static bool is_stopping();

    AppRuntime(const AppRuntime&) = delete;
    AppRuntime& operator=(const AppRuntime&) = delete;

private:
    AppRuntime() = default;
    ~AppRuntime();
    // A task on a worker, counted in m_running_tasks from its start until its
    // captures are destroyed, however it ends. Takes the task out of `queued`.
    void run(std::function<void()>& queued);
    class RunningTask;

    struct Pool;
    // The queue of tasks, with its workers started.
    [[nodiscard]] static std::unique_ptr<Pool> start_pool();
    std::mutex m_mutex;
    std::condition_variable m_no_task_runs;
    std::unique_ptr<Pool> m_pool;  // made by the first post()
    int m_running_tasks = 0;  // under m_mutex
    std::vector<std::function<void()>> m_kept_after_stop;
};

// Schedules the task on AppRuntime and gives its join handle; dropping the handle
// detaches the task. Anything the task throws is kept in the handle, never
// propagated to the worker thread.
template <class Task>
[[nodiscard]] std::future<std::invoke_result_t<Task>> spawn_on_app_runtime(Task task)
{
    using Value = std::invoke_result_t<Task>;
    auto packaged = std::make_shared<std::packaged_task<Value()>>(std::move(task));
    auto handle = packaged->get_future();
    AppRuntime::get().post([packaged] { (*packaged)(); });
    return handle;
}

// Runs the task on AppRuntime and waits for its result (rethrowing what it threw).
// Called from a worker thread it runs the task in place, so it cannot deadlock the pool.
template <class Task>
std::invoke_result_t<Task> block_on_app_runtime(Task task)
{
    if (AppRuntime::get().is_worker_thread())
        return task();
    return spawn_on_app_runtime(std::move(task)).get();
}

}  // namespace framework

#pragma once

#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace framework {

// The framework's multi-thread async runtime: a thread pool created on first use
// and kept until the process ends.
class AppRuntime {
public:
    [[nodiscard]] static AppRuntime& get();

    // Queues the task on a worker thread.
    void post(std::function<void()> task);
    // Whether the calling thread is one of the runtime's workers.
    [[nodiscard]] bool is_worker_thread() const;

    AppRuntime(const AppRuntime&) = delete;
    AppRuntime& operator=(const AppRuntime&) = delete;

private:
    AppRuntime();
    ~AppRuntime();
    struct Pool;
    std::unique_ptr<Pool> m_pool;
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

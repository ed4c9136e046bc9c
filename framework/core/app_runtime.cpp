#include "framework/app_runtime.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "framework/os/failure_report.hpp"

namespace framework {
namespace {

thread_local bool t_is_runtime_worker = false;
std::atomic<bool> g_is_stopping = false;

std::size_t worker_count()
{
    return std::max(2u, std::thread::hardware_concurrency());
}

}  // namespace

struct AppRuntime::Pool {
    asio::thread_pool pool{worker_count()};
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
    asio::post(m_pool->pool, [task = std::move(task)] {
        t_is_runtime_worker = true;
        try {
            task();
        } catch (...) {
            // A task body is a boundary: nothing it throws may end a worker thread.
            os::report_caught_exception("AppRuntime task");
        }
    });
}

bool AppRuntime::is_worker_thread() const
{
    return t_is_runtime_worker;
}

void AppRuntime::stop_and_join()
{
    Pool* pool = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (g_is_stopping.exchange(true))
            return;
        pool = m_pool.get();
    }
    if (!pool)
        return;
    pool->pool.stop();
    if (!is_worker_thread())
        pool->pool.join();
}

bool AppRuntime::is_stopping()
{
    return g_is_stopping;
}

}  // namespace framework

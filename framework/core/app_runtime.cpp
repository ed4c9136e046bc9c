#include "framework/app_runtime.hpp"

#include <algorithm>
#include <thread>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace framework {
namespace {

thread_local bool t_is_runtime_worker = false;

std::size_t worker_count()
{
    return std::max(2u, std::thread::hardware_concurrency());
}

}  // namespace

struct AppRuntime::Pool {
    asio::thread_pool pool{worker_count()};
};

AppRuntime::AppRuntime()
    : m_pool(std::make_unique<Pool>())
{
}

AppRuntime::~AppRuntime() = default;

AppRuntime& AppRuntime::get()
{
    // Never destroyed: detached tasks may still run while the process exits.
    static AppRuntime* runtime = new AppRuntime();
    return *runtime;
}

void AppRuntime::post(std::function<void()> task)
{
    asio::post(m_pool->pool, [task = std::move(task)] {
        t_is_runtime_worker = true;
        try {
            task();
        } catch (...) {
            // A task body is a boundary: nothing it throws may end a worker thread.
        }
    });
}

bool AppRuntime::is_worker_thread() const
{
    return t_is_runtime_worker;
}

}  // namespace framework

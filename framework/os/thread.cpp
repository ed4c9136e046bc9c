#include "framework/os/thread.hpp"

#include <cxxabi.h>
#include <memory>
#include <utility>

#include "framework/os/error_text.hpp"
#include "framework/os/failure_report.hpp"

namespace framework::os {
namespace {

struct StartData {
    std::function<void()> body;
    std::optional<std::string> name;
};

void* thread_entry(void* argument)
{
    std::unique_ptr<StartData> data(static_cast<StartData*>(argument));
    // A thread body is a boundary: an exception that left it would end the process.
    try {
        // A thread without its name works the same; the name only helps debuggers.
        if (data->name)
            (void)pthread_setname_np(pthread_self(), data->name->substr(0, 15).c_str());
        data->body();
    } catch (abi::__forced_unwind&) {
        // pthread_exit() or a cancellation unwinding the thread: swallowing it
        // would abort the process.
        throw;
    } catch (...) {
        report_caught_exception(data->name ? std::string_view(*data->name) : std::string_view("unnamed thread"));
    }
    return nullptr;
}

}  // namespace

Result<Thread> Thread::start(std::function<void()> body, std::optional<std::size_t> stack_size,
                             std::optional<std::string> name)
{
    pthread_attr_t attributes;
    if (int error = pthread_attr_init(&attributes); error != 0)
        return make_error(error_text(error));
    if (stack_size) {
        if (int error = pthread_attr_setstacksize(&attributes, *stack_size); error != 0) {
            pthread_attr_destroy(&attributes);
            return make_error(error_text(error));
        }
    }
    auto data = std::make_unique<StartData>(StartData{std::move(body), std::move(name)});
    pthread_t handle;
    int error = pthread_create(&handle, &attributes, thread_entry, data.get());
    pthread_attr_destroy(&attributes);
    if (error != 0)
        return make_error(error_text(error));
    data.release();  // the thread owns it now
    return Thread(handle);
}

Thread::Thread(Thread&& other) noexcept
    : m_handle(other.m_handle)
    , m_joinable(std::exchange(other.m_joinable, false))
{
}

Thread::~Thread()
{
    detach();
}

Result<void> Thread::join()
{
    if (!m_joinable)
        return {};
    m_joinable = false;
    if (int error = pthread_join(m_handle, nullptr); error != 0)
        return make_error(error_text(error));
    return {};
}

void Thread::detach()
{
    if (!m_joinable)
        return;
    m_joinable = false;
    // It fails only for a thread that is not joinable, which m_joinable rules out.
    (void)pthread_detach(m_handle);
}

}  // namespace framework::os

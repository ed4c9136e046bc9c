/*
 * Provides a window backend for command tests, plus RecordedApplication, which wires that backend
 * to an ApplicationCore. post_to_ui_impl appends to a queue under a mutex, and run_posted_tasks
 * drains it on the calling thread, so work posted from any thread waits until the test runs it.
 * Only a window labelled main exists, and only when the constructor flag is true. Title and web
 * view calls for any other label fail. RecordedApplication builds a core with no plugins and an
 * empty invoke handler; tests take handle() and drive the backend directly.
 */
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <framework/application_core.hpp>
#include <framework/window_backend.hpp>

// Queues posted tasks until run_posted_tasks(), as a real event loop would run
// them after the current handler returns, and records what reached the window.
// The thread that made it is its UI thread.
class RecordingBackend final : public framework::WindowBackend {
public:
    explicit RecordingBackend(bool has_main_window) : m_has_main_window(has_main_window) { }

    std::vector<std::pair<std::string, std::string>> titles;  // window label, title
    std::vector<std::string> webview_closures;                // window labels
    std::vector<int> quit_codes;

    // Takes one task at a time and runs it with the lock released, so a task may post more work.
    // That new work runs in the same call, which returns only once the queue is empty.
    void run_posted_tasks()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(m_tasks_mutex);
                if (m_tasks.empty())
                    return;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
        }
    }

protected:
    void post_to_ui_impl(std::function<void()> task) override
    {
        std::lock_guard lock(m_tasks_mutex);
        m_tasks.push_back(std::move(task));
    }
    // m_ui_thread is the thread that built the backend, so calls from any worker count as off the
    // UI thread.
    bool is_ui_thread_impl() const override { return std::this_thread::get_id() == m_ui_thread; }
    bool has_window_impl(std::string_view label) const override { return m_has_main_window && label == "main"; }
    framework::Result<void> set_title_impl(std::string_view label, const std::string& title) override
    {
        // A missing window yields an error and records nothing.
        if (!has_window_impl(label))
            return framework::make_error("window not found");
        titles.emplace_back(std::string(label), title);
        return {};
    }
    framework::Result<void> run_script_impl(std::string_view, const std::string&) override { return {}; }
    framework::Result<void> with_native_webview_impl(std::string_view label,
                                                     const std::function<void(framework::NativeWebView&)>&) override
    {
        // A native web view needs the engine; handing the closure over is what counts here.
        if (!has_window_impl(label))
            return framework::make_error("window not found");
        webview_closures.emplace_back(label);
        return {};
    }
    bool quit_impl(int exit_code) override
    {
        quit_codes.push_back(exit_code);
        // Records every request, repeats included, and always reports success.
        return true;
    }
    framework::Result<void> open_uri_impl(const std::string&) override { return {}; }

private:
    bool m_has_main_window;
    const std::thread::id m_ui_thread = std::this_thread::get_id();
    // This guards m_tasks only. The recorded vectors have no lock, so tests read them on the test
    // thread after run_posted_tasks.
    std::mutex m_tasks_mutex;
    std::deque<std::function<void()>> m_tasks;
};

// An application of version 3.3.7 on a recording backend.
struct RecordedApplication {
    std::shared_ptr<RecordingBackend> backend;
    std::shared_ptr<framework::ApplicationCore> core;

    explicit RecordedApplication(bool has_main_window = true, framework::SetupHook setup_hook = {})
        : backend(std::make_shared<RecordingBackend>(has_main_window))
    {
        framework::ApplicationContext context;
        context.package.version = *framework::SemanticVersion::parse("3.3.7");
        core = std::make_shared<framework::ApplicationCore>(std::move(context),
                                                            std::vector<std::shared_ptr<framework::Plugin>>{},
                                                            framework::InvokeHandler{}, std::move(setup_hook));
        // The backend is attached right after construction, so the core already has it before a
        // test takes handle().
        core->attach_backend(backend);
    }

    [[nodiscard]] framework::ApplicationHandle handle() const { return core->handle(); }
};

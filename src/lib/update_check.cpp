#include "lib/update_check.hpp"

#include <chrono>
#include <thread>

#include <framework/app_runtime.hpp>

void update_check_thread(framework::ApplicationHandle app)
{
    std::this_thread::sleep_for(std::chrono::seconds(4));
    try {
        framework::block_on_app_runtime([&app] { run_update_check(app); });
    } catch (...) {
        // Background work ignores its failures; the thread just ends.
    }
}

void run_update_check(const framework::ApplicationHandle& app)
{
    (void)app;
}

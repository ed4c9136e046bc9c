#pragma once

#include <framework/application_handle.hpp>

// The body of the update thread: waits four seconds, runs one update check to
// completion with AppRuntime serving it, then releases the handle and ends.
// Reports nothing; every outcome of the check ends in the update log.
void update_check_thread(framework::ApplicationHandle app);

// One update check. Not wired to the update client yet: it does nothing.
void run_update_check(const framework::ApplicationHandle& app);

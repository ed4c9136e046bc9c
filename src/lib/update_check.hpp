#pragma once

#include <framework/application_handle.hpp>

// The body of the update thread: waits four seconds, runs one update check to
// completion with AppRuntime serving it, then releases the handle and ends.
// Reports nothing; every outcome of the check ends in the update log.
void update_check_thread(framework::ApplicationHandle app);

// One update check: asks the update server through the update client, writes
// the start line and one outcome line to the update log, and emits
// "update-available" with the new version to the pages when one is offered.
// A log that cannot be opened leaves the check to run without it.
void run_update_check(const framework::ApplicationHandle& app);

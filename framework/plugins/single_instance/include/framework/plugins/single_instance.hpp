#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/application_handle.hpp"
#include "framework/plugin.hpp"

namespace framework::plugins {

// Receives, on the UI thread, a later launch's arguments (its program path
// first) and working directory.
using SecondInstanceCallback =
    std::function<void(const ApplicationHandle& app, std::vector<std::string> arguments, std::string working_directory)>;

// The plugin "single-instance". Its initialisation decides what this launch is,
// by the lock "<identifier>-sim" in the user's runtime folder:
// - the lock is free: the first instance; it keeps the lock and serves the
//   guard endpoint "<identifier>-siw" until the exit event;
// - the lock is held and the endpoint answers: a second launch; it forwards its
//   working directory and arguments, runs the exit hooks and ends the process
//   with exit code 0 before any window exists;
// - the lock is held and nothing answers: an independent instance; it shares
//   the lock until the process ends and serves nothing.
// When the runtime folder or the endpoint cannot be set up, the launch runs as a
// first instance without a guard; the failure goes to stderr only.
// The exit hook releases the lock and takes the endpoint down. When the
// process goes on after it (on_exit_abandoned), the first instance claims both
// again; if another launch took the lock in between, this one runs on as an
// independent instance and says so on stderr.
[[nodiscard]] std::shared_ptr<Plugin> make_single_instance(SecondInstanceCallback callback);

}  // namespace framework::plugins

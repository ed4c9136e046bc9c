#pragma once

#include <memory>

#include <framework/plugin.hpp>

// Stand-ins for the update client and the single-instance guard until their
// own plugins are wired in: registered in their place so the order holds.
[[nodiscard]] std::shared_ptr<framework::Plugin> make_updater_plugin();
[[nodiscard]] std::shared_ptr<framework::Plugin> make_single_instance_plugin();

#pragma once

#include <string>
#include <vector>

#include <framework/application_handle.hpp>

// The single-instance guard's callback for a launch forwarded to this running
// instance. It deliberately does nothing: the window is neither shown nor
// focused, and the page is not told.
void on_second_instance(const framework::ApplicationHandle& app, std::vector<std::string> arguments,
                        std::string working_directory);

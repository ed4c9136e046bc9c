#pragma once

#include <string>

// Ends the process after a fatal start-up failure: the message and a line feed
// on standard error, then exit code 101 at once, without clean-up.
[[noreturn]] void exit_fatally(const std::string& message);

/*
 * Writes the message to stderr, flushes it, then exits with 101.
 */
#include "lib/fatal_exit.hpp"

#include <cstdio>

#include <framework/os/process.hpp>

void exit_fatally(const std::string& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    framework::os::exit_now(101);
}

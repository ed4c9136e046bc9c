#pragma once

#include <string_view>

// Failures that end a path without reaching the page or a log: a caught
// exception at a boundary, a result nobody else can use. They go to standard
// error, so a developer sees what vanished and where.
namespace framework::os {

// Writes "<where>: <what>" and a line feed to standard error in one write, so
// the reports of several threads do not interleave. Never fails or throws.
void report_failure(std::string_view where, std::string_view what) noexcept;

// report_failure() with what the exception being handled says: its what() for a
// std::exception, else "an exception of unknown type". Call inside a catch block.
void report_caught_exception(std::string_view where) noexcept;

}  // namespace framework::os

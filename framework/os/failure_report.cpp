#include "framework/os/failure_report.hpp"

#include <cerrno>
#include <exception>
#include <string>
#include <unistd.h>

namespace framework::os {
namespace {

void write_to_standard_error(std::string_view text) noexcept
{
    while (!text.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        // Nothing is left to tell about a standard error that cannot be written.
        if (written <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

void report_failure(std::string_view where, std::string_view what) noexcept
{
    try {
        std::string line;
        line.reserve(where.size() + what.size() + 3);
        line.append(where).append(": ").append(what).push_back('\n');
        write_to_standard_error(line);
    } catch (...) {
        // No memory for the line: the pieces go out one by one.
        write_to_standard_error(where);
        write_to_standard_error(": ");
        write_to_standard_error(what);
        write_to_standard_error("\n");
    }
}

void report_caught_exception(std::string_view where) noexcept
{
    try {
        throw;
    } catch (const std::exception& exception) {
        report_failure(where, exception.what());
    } catch (...) {
        report_failure(where, "an exception of unknown type");
    }
}

}  // namespace framework::os

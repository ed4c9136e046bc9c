#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <framework/os/append_file.hpp>

// The folder of the update log under the local application data; the update
// service's own name for it, equal to the product name.
inline constexpr std::string_view update_log_folder_name = "Pemmel画书";
inline constexpr std::string_view update_log_file_name = "updater.log";

// The log's path for a value of LOCALAPPDATA: under it, or under the current
// folder (".") when it is unset, empty or not valid UTF-8.
[[nodiscard]] std::filesystem::path update_log_path(const std::optional<std::string>& local_app_data);

// Whole seconds since 1970-01-01 UTC; 0 for a clock before 1970.
[[nodiscard]] std::uint64_t seconds_since_epoch(std::chrono::system_clock::time_point now);

// The update log of one check: every line carries the time stamp taken when
// the log was opened. A log that could not be opened writes nothing (the
// failure goes to stderr), and failed writes are ignored, so the check runs
// the same either way.
class UpdateLog {
public:
    // Opens the file for appending (created when missing, its folder never),
    // then takes the check's time stamp.
    [[nodiscard]] static UpdateLog open(const std::filesystem::path& path);

    // Appends "[<time stamp>] <message>" and a line feed.
    void write_line(std::string_view message);

private:
    UpdateLog(std::optional<framework::os::AppendFile> file, std::uint64_t time_stamp)
        : m_file(std::move(file)), m_time_stamp(time_stamp) { }

    std::optional<framework::os::AppendFile> m_file;
    std::uint64_t m_time_stamp = 0;
};

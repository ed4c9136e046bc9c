#include "lib/update_log.hpp"

#include <framework/os/failure_report.hpp>
#include <framework/utf8_text.hpp>

std::filesystem::path update_log_path(const std::optional<std::string>& local_app_data)
{
    // An empty value would make the path relative to the current folder, as "." does.
    const bool is_usable = local_app_data && !local_app_data->empty() && framework::is_valid_utf8(*local_app_data);
    const std::filesystem::path base = is_usable ? std::filesystem::path(*local_app_data) : std::filesystem::path(".");
    // operator/ adds no second separator after a base that ends in one.
    return base / update_log_folder_name / update_log_file_name;
}

std::uint64_t seconds_since_epoch(std::chrono::system_clock::time_point now)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

UpdateLog UpdateLog::open(const std::filesystem::path& path)
{
    auto file = framework::os::AppendFile::open(path);
    std::optional<framework::os::AppendFile> opened;
    if (file)
        opened.emplace(std::move(*file));
    else
        framework::os::report_failure("update log " + path.string(), file.error().text);
    return UpdateLog(std::move(opened), seconds_since_epoch(std::chrono::system_clock::now()));
}

void UpdateLog::write_line(std::string_view message)
{
    if (!m_file)
        return;
    std::string line = "[" + std::to_string(m_time_stamp) + "] ";
    line += message;
    line += '\n';
    // One write per line, so a concurrent appender cannot split it. A failed
    // write is ignored on purpose: the check goes on as if it had succeeded.
    (void)m_file->write(line);
}

#include "framework/updater/package_bytes.hpp"

#include "framework/os/file_system.hpp"

namespace framework::updater {

Result<void> PackageBytes::append(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return {};
    if (!m_file) {
        auto file = os::MemoryFile::create("update-package");
        if (!file)
            return failure_of(file);
        m_file.emplace(std::move(*file));
    }
    return m_file->append(std::as_bytes(bytes));
}

Result<os::MappedView> PackageBytes::view(std::size_t offset, std::size_t length) const
{
    if (length == 0)
        return os::MappedView();
    if (!m_file)
        return make_error("the package holds no bytes to view");
    return m_file->view(offset, length);
}

Result<std::size_t> PackageBytes::read_at(std::size_t offset, std::span<std::uint8_t> buffer) const
{
    if (!m_file)
        return std::size_t{0};
    return m_file->read_at(offset, std::as_writable_bytes(buffer));
}

Result<void> PackageBytes::copy_to_new_file(const std::filesystem::path& path, mode_t mode) const
{
    if (!m_file)
        return os::write_new_file(path, {}, mode);
    return m_file->copy_to_new_file(path, mode);
}

}  // namespace framework::updater

/*
 * Keeps bytes in an anonymous in-memory file made by memfd_create. append writes at the end and
 * adds to m_size, and that recorded size bounds every read. view maps a byte range read-only, and
 * the returned MappedView unmaps it when destroyed or overwritten. read_at copies bytes out with
 * pread. copy_to_new_file streams the whole recorded content into a freshly created file with
 * sendfile.
 */
#include "framework/os/memory_file.hpp"

#include <cerrno>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>
#include <utility>

#include "framework/os/error_text.hpp"
#include "framework/os/file_system.hpp"
#include "retry_on_interrupt.hpp"

namespace framework::os {

// The source is left with a null mapping, so its destructor unmaps nothing.
MappedView::MappedView(MappedView&& other) noexcept
    : m_mapping(std::exchange(other.m_mapping, nullptr)),
      m_mapping_length(std::exchange(other.m_mapping_length, 0)),
      m_bytes(std::exchange(other.m_bytes, {}))
{
}

MappedView& MappedView::operator=(MappedView&& other) noexcept
{
    if (this != &other) {
        // The mapping held now is unmapped before the other's is taken; the self-check keeps a
        // self-move from unmapping the mapping it would keep.
        if (m_mapping)
            munmap(m_mapping, m_mapping_length);
        m_mapping = std::exchange(other.m_mapping, nullptr);
        m_mapping_length = std::exchange(other.m_mapping_length, 0);
        m_bytes = std::exchange(other.m_bytes, {});
    }
    return *this;
}

MappedView::~MappedView()
{
    if (m_mapping)
        munmap(m_mapping, m_mapping_length);
}

Result<MemoryFile> MemoryFile::create(const std::string& name)
{
    // The name is only a label, since no folder lists the file; MFD_CLOEXEC keeps the descriptor
    // from passing into executed programs.
    OwnedDescriptor descriptor(memfd_create(name.c_str(), MFD_CLOEXEC));
    if (!descriptor.is_open())
        return make_error(last_error_text());
    return MemoryFile(std::move(descriptor));
}

Result<void> MemoryFile::append(std::span<const std::byte> bytes)
{
    // Every write goes to the end: nothing else moves the file's offset.
    if (auto written = write_all(m_descriptor.get(), bytes); !written)
        return written;
    // m_size grows only after write_all succeeds, so a failed append leaves the recorded size as
    // it was.
    m_size += bytes.size();
    return {};
}

Result<MappedView> MemoryFile::view(std::size_t offset, std::size_t length) const
{
    if (length == 0)
        return MappedView();
    // Beyond the end a mapping has no pages, and reading there kills the process.
    if (offset > size() || length > size() - offset)
        return make_error(error_text(EINVAL));
    // A mapping starts on a page boundary; the view skips what lies before `offset`.
    static const std::size_t page_size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, offset 5000 and length 100 give start 4096 and mapping_length 1004,
    // and the view begins 904 bytes into the mapping.
    const std::size_t start = offset / page_size * page_size;
    const std::size_t mapping_length = offset - start + length;
    void* mapping = mmap(nullptr, mapping_length, PROT_READ, MAP_SHARED | MAP_POPULATE, m_descriptor.get(),
                         static_cast<off_t>(start));
    if (mapping == MAP_FAILED)
        return make_error(last_error_text());
    const auto* first = static_cast<const std::byte*>(mapping) + (offset - start);
    return MappedView(mapping, mapping_length, std::span(first, length));
}

Result<std::size_t> MemoryFile::read_at(std::size_t offset, std::span<std::byte> buffer) const
{
    std::size_t total = 0;
    while (total < buffer.size()) {
        const ssize_t count = retry_on_interrupt([&] {
            return pread(m_descriptor.get(), buffer.data() + total, buffer.size() - total,
                         static_cast<off_t>(offset + total));
        });
        if (count < 0)
            return make_error(last_error_text());
        // A zero count means the end of the file, so fewer bytes than asked are returned.
        if (count == 0)
            break;
        total += static_cast<std::size_t>(count);
    }
    return total;
}

Result<void> MemoryFile::copy_to_new_file(const std::filesystem::path& path, mode_t mode) const
{
    auto target = NewFile::create(path, mode);
    if (!target)
        return failure_of(target);
    const int target_descriptor = target->descriptor();
    off_t offset = 0;
    // sendfile advances `offset` itself, so the loop only checks progress against m_size.
    while (static_cast<std::size_t>(offset) < m_size) {
        const ssize_t count = retry_on_interrupt([&] {
            return sendfile(target_descriptor, m_descriptor.get(), &offset, m_size - static_cast<std::size_t>(offset));
        });
        if (count < 0)
            return make_error(last_error_text());
        // A zero count means the source holds less than m_size, which is reported as EIO rather
        // than looping forever.
        if (count == 0)
            return make_error(error_text(EIO));
    }
    // The copy counts only if closing the new file succeeds; that result is returned.
    return target->close();
}

}  // namespace framework::os

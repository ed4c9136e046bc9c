/*
 * Extracts a ZIP package held in PackageBytes into a destination folder with libarchive, through
 * callbacks that serve the package in blocks and let the reader seek. Each entry name is split
 * into components that may not climb out of the destination, and the folders along it are made or
 * reused only when they are real folders. Files are streamed into new files, symbolic links need
 * relative targets free of "..", and hard links and other entry types are refused. The first
 * failure ends extraction, and this code removes nothing it already wrote.
 */
#include "framework/updater/archive_extraction.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <archive.h>
#include <archive_entry.h>

#include "framework/os/file_system.hpp"

namespace framework::updater {
namespace {

struct ArchiveDeleter {
    void operator()(archive* handle) const { archive_read_free(handle); }
};

tl::unexpected<Error> refused(std::string_view name)
{
    return make_error("archive entry `" + std::string(name) + "` would be extracted outside the temporary folder");
}

// The reader's own text for its last failure.
tl::unexpected<Error> archive_failure(archive* reader)
{
    const char* text = archive_error_string(reader);
    return make_error(text ? text : "damaged archive");
}

// The path's components, or nothing when the path may leave its folder
// (absolute, or holding ".."). "." components and empty ones are dropped.
std::optional<std::vector<std::string>> safe_components(std::string_view path)
{
    if (path.starts_with('/'))
        return std::nullopt;
    std::vector<std::string> components;
    std::size_t start = 0;
    // The loop runs once more after a trailing slash, so "a//./b/" yields {a, b} and an empty path
    // yields no components.
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::string_view component =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (component == "..")
            return std::nullopt;
        if (!component.empty() && component != ".")
            components.emplace_back(component);
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return components;
}

// Makes the folders along `components` (all but the last when `include_last` is
// false), refusing any that exists as something other than a real folder.
Result<std::filesystem::path> make_parent_folders(const std::filesystem::path& destination,
                                                  const std::vector<std::string>& components, bool include_last,
                                                  std::string_view name)
{
    std::filesystem::path path = destination;
    // Callers pass at least one component. For a file or link the last component is the entry
    // itself, so only the folders before it are made.
    const std::size_t count = include_last ? components.size() : components.size() - 1;
    for (std::size_t index = 0; index < count; ++index) {
        path /= components[index];
        auto kind = os::entry_kind(path);
        if (!kind)
            return failure_of(kind);
        if (*kind == os::EntryKind::folder)
            continue;
        // A file made by an earlier entry, or anything else that is not a folder, ends extraction
        // instead of being passed through.
        if (*kind != os::EntryKind::missing)
            return refused(name);
        if (auto made = os::make_folder(path, 0755); !made)
            return failure_of(made);
    }
    return path;
}

Result<void> write_entry_data(archive* reader, const std::filesystem::path& path, mode_t mode)
{
    auto file = os::NewFile::create(path, mode);
    if (!file)
        return failure_of(file);
    std::array<std::byte, 256 * 1024> buffer;  // filled by the reader before each use
    for (;;) {
        // Reading stops at a zero count, which is the end of this entry's data; a negative count
        // is the reader's failure.
        const la_ssize_t count = archive_read_data(reader, buffer.data(), buffer.size());
        if (count < 0)
            return archive_failure(reader);
        if (count == 0)
            break;
        if (auto written = file->write(std::span(buffer.data(), static_cast<std::size_t>(count))); !written)
            return written;
    }
    // The result of closing is returned, so a failing close fails the entry.
    return file->close();
}

constexpr std::size_t block_size = 256 * 1024;

// The reader's source: the package in blocks, with the seeking that lets the
// reader take a ZIP archive's entries from its central directory.
struct PackageSource {
    const PackageBytes& package;
    std::int64_t position = 0;
    // Filled by each read before use, so it is never cleared.
    std::unique_ptr<std::uint8_t[]> block = std::make_unique_for_overwrite<std::uint8_t[]>(block_size);
};

// Each call refills the same block, so what it hands back holds only until the next read. A count
// of 0 at the package's end tells the reader there is no more.
la_ssize_t read_block(archive* reader, void* data, const void** buffer)
{
    auto& source = *static_cast<PackageSource*>(data);
    auto count = source.package.read_at(static_cast<std::size_t>(source.position), {source.block.get(), block_size});
    if (!count) {
        // The error text goes through "%s", so it is never taken as a format string.
        archive_set_error(reader, EIO, "%s", count.error().text.c_str());
        return ARCHIVE_FATAL;
    }
    source.position += static_cast<std::int64_t>(*count);
    *buffer = source.block.get();
    return static_cast<la_ssize_t>(*count);
}

la_int64_t seek_to(archive*, void* data, la_int64_t offset, int whence)
{
    auto& source = *static_cast<PackageSource*>(data);
    const auto size = static_cast<std::int64_t>(source.package.size());
    std::int64_t target = 0;
    switch (whence) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = source.position + offset; break;
    case SEEK_END: target = size + offset; break;
    default: return ARCHIVE_FATAL;
    }
    // Outside the package the position stays at its nearest end, and the reader is told.
    source.position = std::clamp<std::int64_t>(target, 0, size);
    // With a 100-byte package, SEEK_END with -22 lands at 78 and returns 78. SEEK_END with 5 stops
    // at 100 and returns ARCHIVE_FAILED.
    return source.position == target ? source.position : ARCHIVE_FAILED;
}

la_int64_t skip_ahead(archive*, void* data, la_int64_t request)
{
    auto& source = *static_cast<PackageSource*>(data);
    const auto remaining = static_cast<std::int64_t>(source.package.size()) - source.position;
    // A negative request skips nothing, and no skip passes the end: at position 90 of 100, a
    // request for 50 skips and reports 10.
    const std::int64_t skipped = std::clamp<std::int64_t>(request, 0, remaining);
    source.position += skipped;
    return skipped;
}

}  // namespace

Result<void> extract_archive(const PackageBytes& package, const std::filesystem::path& destination)
{
    std::unique_ptr<archive, ArchiveDeleter> reader(archive_read_new());
    if (!reader)
        return make_error("out of memory");
    // ZIP is the only format this reader accepts.
    archive_read_support_format_zip(reader.get());
    PackageSource source{package};
    archive_read_set_callback_data(reader.get(), &source);
    archive_read_set_read_callback(reader.get(), read_block);
    archive_read_set_seek_callback(reader.get(), seek_to);
    archive_read_set_skip_callback(reader.get(), skip_ahead);
    // The callbacks and their data must all be set before opening, which starts reading.
    if (archive_read_open1(reader.get()) != ARCHIVE_OK)
        return archive_failure(reader.get());

    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            return {};
        // Warnings leave the entry usable; only ARCHIVE_FAILED and ARCHIVE_FATAL end extraction.
        if (status < ARCHIVE_WARN)
            return archive_failure(reader.get());
        const char* raw_name = archive_entry_pathname(entry);
        const std::string name = raw_name ? raw_name : "";
        const auto components = safe_components(name);
        // Hard links are refused outright, whatever their name.
        if (!components || archive_entry_hardlink(entry))
            return refused(name);
        // Names such as "." or "./" stand for the destination itself and are skipped.
        if (components->empty())
            continue;

        // Group and other lose write access, special bits are dropped, and the owner can always
        // read and write: 0777 becomes 0755 and 0444 becomes 0644.
        const mode_t permissions = (archive_entry_perm(entry) & 0755) | 0600;
        switch (archive_entry_filetype(entry)) {
        case AE_IFDIR: {
            // A folder entry makes every component, including its own.
            auto made = make_parent_folders(destination, *components, true, name);
            if (!made)
                return failure_of(made);
            break;
        }
        case AE_IFREG: {
            auto parent = make_parent_folders(destination, *components, false, name);
            if (!parent)
                return failure_of(parent);
            if (auto written = write_entry_data(reader.get(), *parent / components->back(), permissions); !written)
                return written;
            break;
        }
        case AE_IFLNK: {
            // A relative target without ".." resolves below the link's own
            // folder, which is a real folder inside the destination.
            const char* raw_target = archive_entry_symlink(entry);
            const std::string target = raw_target ? raw_target : "";
            const auto target_components = safe_components(target);
            if (!target_components || target_components->empty())
                return refused(name);
            auto parent = make_parent_folders(destination, *components, false, name);
            if (!parent)
                return failure_of(parent);
            // The link stores the target text as written in the archive, not the cleaned
            // components.
            if (auto linked = os::make_symbolic_link(target, *parent / components->back()); !linked)
                return linked;
            break;
        }
        default:
            // Devices, pipes and other special entries are refused.
            return make_error("archive entry `" + name + "` is neither a file, a folder nor a link");
        }
    }
}

}  // namespace framework::updater

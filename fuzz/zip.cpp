// libFuzzer: ZIP bytes extracted into a temporary folder, emptied after each
// run: the entry checks, links, sizes and names. After each run nothing may
// exist beside that folder, and no link inside it may lead out of it; the run
// aborts otherwise.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <framework/updater/archive_extraction.hpp>
#include <framework/updater/package_bytes.hpp>

namespace {

namespace fs = std::filesystem;

// A folder of this process's own below the temporary folder, made once, in
// its canonical form so that resolved links compare with it as they are.
const fs::path& sandbox()
{
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "tt-fuzz-zip-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        return fs::canonical(pattern);
    }();
    return folder;
}

bool is_within(const fs::path& path, const fs::path& folder)
{
    const auto relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

// The sandbox's change time: any entry made or removed in it moves it.
timespec changed_at(const fs::path& folder)
{
    struct stat status {};
    if (stat(folder.c_str(), &status) != 0)
        std::abort();
    return status.st_mtim;
}

bool operator==(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Empties the open folder at `path` in one pass, relative to open folders,
// and aborts on a link that resolves outside `destination`.
void empty_checked(DIR* listing, const fs::path& path, const fs::path& destination)
{
    const int folder = dirfd(listing);
    while (const dirent* entry = readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat status {};
            if (fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                std::abort();
            type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISLNK(status.st_mode) ? DT_LNK : DT_REG;
        }
        if (type == DT_DIR) {
            const int child = openat(folder, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            DIR* child_listing = child < 0 ? nullptr : fdopendir(child);
            if (!child_listing)
                std::abort();
            empty_checked(child_listing, path / name, destination);
            closedir(child_listing);
            if (unlinkat(folder, entry->d_name, AT_REMOVEDIR) != 0)
                std::abort();
            continue;
        }
        if (type == DT_LNK) {
            std::error_code error;
            const fs::path resolved = fs::weakly_canonical(path / name, error);
            // A loop of links resolves nowhere, and so leads nowhere outside.
            if (!error && !is_within(resolved, destination))
                std::abort();
        }
        if (unlinkat(folder, entry->d_name, 0) != 0)
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The same folder for every run, emptied after each.
    static const fs::path destination = [] {
        const fs::path folder = sandbox() / "inside";
        fs::create_directory(folder);
        return folder;
    }();
    static const timespec sandbox_changed_at = changed_at(sandbox());
    // The archive is read as the installer reads it: from the package's sealed file.
    framework::updater::PackageBytes package;
    if (!package.append(std::span(data, size)))
        std::abort();
    (void)framework::updater::extract_archive(package, destination);
    // Nothing was made beside the destination, and nothing below it leads out.
    if (!(changed_at(sandbox()) == sandbox_changed_at))
        std::abort();
    DIR* listing = opendir(destination.c_str());
    if (!listing)
        std::abort();
    empty_checked(listing, destination, destination);
    closedir(listing);
    return 0;
}

// Leaves no sandbox behind when the run ends normally.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    (void)sandbox();
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(sandbox(), ignored);
    });
    return 0;
}

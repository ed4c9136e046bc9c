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
#include <system_error>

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

// Aborts when the sandbox holds anything beside the destination, or when a
// link below the destination resolves outside it.
void check_nothing_outside(const fs::path& destination)
{
    for (const auto& entry : fs::directory_iterator(sandbox())) {
        if (entry.path() != destination)
            std::abort();
    }
    for (const auto& entry : fs::recursive_directory_iterator(destination)) {
        if (!entry.is_symlink())
            continue;
        std::error_code error;
        const fs::path resolved = fs::weakly_canonical(entry.path(), error);
        // A loop of links resolves nowhere, and so leads nowhere outside.
        if (!error && !is_within(resolved, destination))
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
    // The archive is read as the installer reads it: from the package's memory file.
    framework::updater::PackageBytes package;
    if (!package.append(std::span(data, size)))
        std::abort();
    (void)framework::updater::extract_archive(package, destination);
    check_nothing_outside(destination);
    for (const auto& entry : fs::directory_iterator(destination))
        fs::remove_all(entry.path());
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

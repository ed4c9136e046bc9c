// libFuzzer: ZIP bytes extracted into a fresh temporary folder: the entry
// checks, links, sizes and names. After each run nothing may exist beside that
// folder, and no link inside it may lead out of it; the run aborts otherwise.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

#include <unistd.h>

#include <framework/updater/archive_extraction.hpp>

namespace {

namespace fs = std::filesystem;

// A folder of this process's own below the temporary folder, made once.
const fs::path& sandbox()
{
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "tt-fuzz-zip-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        return fs::path(pattern);
    }();
    return folder;
}

bool is_within(const fs::path& path, const fs::path& folder)
{
    const auto relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

void check_nothing_outside(const fs::path& destination)
{
    for (const auto& entry : fs::directory_iterator(sandbox())) {
        if (entry.path() != destination)
            std::abort();
    }
    const fs::path root = fs::canonical(destination);
    for (const auto& entry : fs::recursive_directory_iterator(destination)) {
        if (!entry.is_symlink())
            continue;
        std::error_code error;
        const fs::path resolved = fs::weakly_canonical(entry.path(), error);
        // A loop of links resolves nowhere, and so leads nowhere outside.
        if (!error && !is_within(resolved, root) && resolved != root)
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path destination = sandbox() / "inside";
    fs::create_directory(destination);
    (void)framework::updater::extract_archive(std::span(data, size), destination);
    check_nothing_outside(destination);
    fs::remove_all(destination);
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

// libFuzzer: the manifest reader and the package choice on any body.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/updater/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto manifest = framework::updater::UpdateManifest::read(body);
    if (manifest) {
        const auto package = manifest->choose_package({"windows-x86_64-nsis", "windows-x86_64"});
        (void)package;
        (void)manifest->version.to_string();
    }
    return 0;
}

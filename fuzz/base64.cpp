// libFuzzer: the base64 decoder; canonical text must decode to 3/4 of its length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/updater/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto bytes = framework::updater::decode_base64(text);
    if (bytes) {
        const std::size_t padding = text.ends_with("==") ? 2 : (text.ends_with("=") ? 1 : 0);
        if (size % 4 != 0 || bytes->size() != size / 4 * 3 - padding)
            std::abort();
    }
    return 0;
}

#pragma once

namespace framework::updater {

// Lets libsodium pick its implementations and seed its random source, once
// for the process; false when it cannot, and then nothing of it may be used.
[[nodiscard]] bool sodium_ready();

}  // namespace framework::updater

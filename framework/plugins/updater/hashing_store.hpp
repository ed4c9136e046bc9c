#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "framework/os/thread.hpp"
#include "framework/result.hpp"
#include "framework/updater/package_bytes.hpp"
#include "framework/updater/signature.hpp"

namespace framework::updater {

// Hands the body's bytes, as they arrive, to two threads of its own: one feeds
// the verifier's hash, the other stores them in the package. They meet in a
// small ring of buffers that stays in the processor's cache, so the receiving
// thread only copies each chunk once, into the ring, the hash keeps pace with
// the transfer, and the package is sealed and written beside it.
class HashingStore {
public:
    // Starts both threads. Fails with the system's text when one cannot start.
    [[nodiscard]] static Result<std::unique_ptr<HashingStore>> start(StreamingVerifier& verifier,
                                                                     PackageBytes& package);
    HashingStore(const HashingStore&) = delete;
    HashingStore& operator=(const HashingStore&) = delete;
    ~HashingStore();

    // On the receiving thread. Waits while the ring is full. Throws
    // std::bad_alloc once the package could not be stored, which ends the transfer.
    void take(std::span<const std::uint8_t> chunk);

    // Passes on what is left, waits for both threads and gives the store's
    // failure, if any.
    [[nodiscard]] Result<void> finish();

private:
    HashingStore(StreamingVerifier& verifier, PackageBytes& package);
    void hash_published();
    void store_published();

    static constexpr std::size_t slot_count = 8;
    static constexpr std::size_t slot_size = 1u << 20;

    struct Slot {
        std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(slot_size);
        std::size_t length = 0;
    };

    void publish_filled_slot();
    // Runs `process` over every published slot in order, counting them in `done`.
    template <class Process>
    void consume(std::uint64_t& done, Process process);

    StreamingVerifier& m_verifier;
    PackageBytes& m_package;
    std::array<Slot, slot_count> m_slots;
    std::size_t m_filling = 0;  // bytes in the slot being filled; receiving thread only
    std::mutex m_mutex;
    std::condition_variable m_published_or_done;
    std::condition_variable m_freed;
    std::uint64_t m_published = 0;  // slots handed over, counted from the first
    std::uint64_t m_hashed = 0;
    std::uint64_t m_stored = 0;
    bool m_is_done = false;
    Result<void> m_stored_outcome;  // the store's first failure; written by the storer only
    std::optional<os::Thread> m_hasher;
    std::optional<os::Thread> m_storer;
};

}  // namespace framework::updater

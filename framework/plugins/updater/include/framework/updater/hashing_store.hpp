#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "framework/os/thread.hpp"
#include "framework/result.hpp"

namespace framework::updater {

// Hands the body's bytes, as they arrive, to two consumers on threads of their
// own: one feeds the verifier's hash, the other stores the package. They meet
// in a small ring of buffers that stays in the processor's cache, so the
// receiving thread only copies each chunk once, into the ring, the hash keeps
// pace with the transfer, and the package is sealed and written beside it.
//
// A consumer's failure, an exception included, is its thread's outcome: from
// then on neither consumer is called, both threads only free the ring, and the
// receiving thread's next take() fails, which ends the transfer.
class HashingStore {
public:
    // Takes the next bytes of the body, in order.
    using Consumer = std::function<Result<void>(std::span<const std::uint8_t>)>;

    // Starts both threads. Fails with the system's text when one cannot start.
    [[nodiscard]] static Result<std::unique_ptr<HashingStore>> start(Consumer hash, Consumer store);
    HashingStore(const HashingStore&) = delete;
    HashingStore& operator=(const HashingStore&) = delete;
    // Lets both threads free what they were given and joins them. Needs no
    // memory, so an abandoned transfer ends cleanly even when none is left.
    ~HashingStore();

    // On the receiving thread. Waits while the ring is full. Fails with the
    // first consumer failure once there is one.
    [[nodiscard]] Result<void> take(std::span<const std::uint8_t> chunk);

    // Passes on what is left and waits for both threads. Gives the number of
    // bytes taken, every one of which both consumers took, or the first
    // consumer failure.
    [[nodiscard]] Result<std::uint64_t> finish();

private:
    // One consumer and the thread that feeds it.
    struct Lane {
        Consumer consume;
        std::string_view name;
        std::uint64_t slots_done = 0;  // under m_mutex
        std::uint64_t bytes_taken = 0;  // the lane's thread only, until it is joined
        // The failure an exception stands for when no memory is left to describe
        // it: made before the thread starts.
        Error out_of_memory;
        std::optional<os::Thread> thread;
    };

    HashingStore(Consumer hash, Consumer store);
    void run(Lane& lane) noexcept;
    [[nodiscard]] Result<void> consume(Lane& lane, std::span<const std::uint8_t> bytes) noexcept;
    [[nodiscard]] Result<void> start_lane(Lane& lane);
    void publish_filled_slot();
    // Tells both threads that nothing more comes and waits for them.
    void join_lanes() noexcept;

    static constexpr std::size_t slot_count = 8;
    static constexpr std::size_t slot_size = 1u << 20;

    struct Slot {
        std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(slot_size);
        std::size_t length = 0;
    };

    std::array<Slot, slot_count> m_slots;
    std::size_t m_filling = 0;  // bytes in the slot being filled; receiving thread only
    std::uint64_t m_bytes_taken = 0;  // receiving thread only
    std::mutex m_mutex;
    std::condition_variable m_published_or_done;
    std::condition_variable m_freed;
    std::uint64_t m_published = 0;  // slots handed over, counted from the first
    bool m_is_done = false;
    Result<void> m_outcome;  // the first consumer failure; under m_mutex
    Lane m_hasher;
    Lane m_storer;
};

}  // namespace framework::updater

#include "framework/updater/hashing_store.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "framework/os/error_text.hpp"
#include "framework/os/failure_report.hpp"

namespace framework::updater {
namespace {

// What the exception being handled stands for. Failing for want of memory
// gives `out_of_memory`, which needs none.
Error failure_of_exception(std::string_view lane, Error& out_of_memory) noexcept
{
    try {
        try {
            throw;
        } catch (const std::bad_alloc&) {
        } catch (const std::exception& exception) {
            return Error{"The " + std::string(lane) + " failed: " + exception.what()};
        } catch (...) {
            return Error{"The " + std::string(lane) + " failed"};
        }
    } catch (...) {
    }
    return std::move(out_of_memory);
}

std::string incomplete_text(std::uint64_t taken, std::uint64_t hashed, std::uint64_t stored)
{
    return "The package is incomplete: " + std::to_string(taken) + " bytes received, " + std::to_string(hashed)
           + " hashed, " + std::to_string(stored) + " stored";
}

}  // namespace

Result<std::unique_ptr<HashingStore>> HashingStore::start(Consumer hash, Consumer store)
{
    std::unique_ptr<HashingStore> started(new HashingStore(std::move(hash), std::move(store)));
    if (auto hasher = started->start_lane(started->m_hasher); !hasher)
        return failure_of(hasher);
    // A storer that cannot start leaves the hasher to the destructor's finish.
    if (auto storer = started->start_lane(started->m_storer); !storer)
        return failure_of(storer);
    return started;
}

HashingStore::HashingStore(Consumer hash, Consumer store)
    : m_hasher{std::move(hash), "update hasher", 0, 0, Error{os::error_text(ENOMEM)}, std::nullopt}
    , m_storer{std::move(store), "update storer", 0, 0, Error{os::error_text(ENOMEM)}, std::nullopt}
{
}

Result<void> HashingStore::start_lane(Lane& lane)
{
    auto thread = os::Thread::start([this, &lane] { run(lane); }, std::nullopt, std::string(lane.name));
    if (!thread)
        return failure_of(thread);
    lane.thread.emplace(std::move(*thread));
    return {};
}

void HashingStore::run(Lane& lane) noexcept
{
    for (std::uint64_t next = 0;; ++next) {
        std::span<const std::uint8_t> bytes;
        bool is_failed = false;
        {
            std::unique_lock lock(m_mutex);
            m_published_or_done.wait(lock, [&] { return m_published > next || m_is_done; });
            if (m_published == next)
                return;
            const Slot& slot = m_slots[next % slot_count];
            bytes = std::span(slot.bytes.data(), slot.length);
            is_failed = !m_outcome;
        }
        // Once either consumer failed, the slots are only freed: the transfer is ending.
        Result<void> consumed;
        if (!is_failed)
            consumed = consume(lane, bytes);
        {
            std::lock_guard lock(m_mutex);
            lane.slots_done = next + 1;
            if (!consumed && m_outcome)
                m_outcome = std::move(consumed);
        }
        m_freed.notify_one();
    }
}

Result<void> HashingStore::consume(Lane& lane, std::span<const std::uint8_t> bytes) noexcept
{
    try {
        if (auto consumed = lane.consume(bytes); !consumed)
            return consumed;
        lane.bytes_taken += bytes.size();
        return {};
    } catch (...) {
        // A consumer is a boundary: what it throws is its lane's failure.
        os::report_caught_exception(lane.name);
        return tl::make_unexpected(failure_of_exception(lane.name, lane.out_of_memory));
    }
}

HashingStore::~HashingStore()
{
    // A transfer that ended early has its own answer already: nothing is left
    // to say, so nothing is made here.
    join_lanes();
}

Result<void> HashingStore::take(std::span<const std::uint8_t> chunk)
{
    m_bytes_taken += chunk.size();
    while (!chunk.empty()) {
        if (m_filling == 0) {
            // The slot about to be filled must be free of both threads.
            std::unique_lock lock(m_mutex);
            m_freed.wait(lock, [&] {
                return m_published - std::min(m_hasher.slots_done, m_storer.slots_done) < slot_count;
            });
            if (!m_outcome)
                return m_outcome;
        }
        Slot& slot = m_slots[m_published % slot_count];
        const std::size_t count = std::min(chunk.size(), slot_size - m_filling);
        std::memcpy(slot.bytes.data() + m_filling, chunk.data(), count);
        m_filling += count;
        chunk = chunk.subspan(count);
        if (m_filling == slot_size)
            publish_filled_slot();
    }
    return {};
}

void HashingStore::join_lanes() noexcept
{
    {
        std::lock_guard lock(m_mutex);
        m_is_done = true;
    }
    m_published_or_done.notify_all();
    for (Lane* lane : {&m_hasher, &m_storer}) {
        // Joining fails only for a thread that is not joinable, which the optional rules out.
        if (lane->thread)
            (void)lane->thread->join();
        lane->thread.reset();
    }
}

void HashingStore::publish_filled_slot()
{
    {
        std::lock_guard lock(m_mutex);
        m_slots[m_published % slot_count].length = m_filling;
        ++m_published;
    }
    m_filling = 0;
    m_published_or_done.notify_all();
}

Result<std::uint64_t> HashingStore::finish()
{
    if (m_filling > 0)
        publish_filled_slot();
    join_lanes();
    // Both threads are joined: what they wrote needs no lock now.
    if (!m_outcome)
        return failure_of(m_outcome);
    if (m_hasher.bytes_taken != m_bytes_taken || m_storer.bytes_taken != m_bytes_taken)
        return make_error(incomplete_text(m_bytes_taken, m_hasher.bytes_taken, m_storer.bytes_taken));
    return m_bytes_taken;
}

}  // namespace framework::updater

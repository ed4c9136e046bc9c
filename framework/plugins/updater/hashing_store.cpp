#include "hashing_store.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace framework::updater {

template <class Process>
void HashingStore::consume(std::uint64_t& done, Process process)
{
    for (std::uint64_t next = 0;; ++next) {
        std::span<const std::uint8_t> bytes;
        {
            std::unique_lock lock(m_mutex);
            m_published_or_done.wait(lock, [&] { return m_published > next || m_is_done; });
            if (m_published == next)
                return;
            const Slot& slot = m_slots[next % slot_count];
            bytes = std::span(slot.bytes.data(), slot.length);
        }
        process(bytes);
        {
            std::lock_guard lock(m_mutex);
            done = next + 1;
        }
        m_freed.notify_one();
    }
}

Result<std::unique_ptr<HashingStore>> HashingStore::start(StreamingVerifier& verifier, PackageBytes& package)
{
    std::unique_ptr<HashingStore> store(new HashingStore(verifier, package));
    auto hasher = os::Thread::start([raw = store.get()] { raw->hash_published(); }, std::nullopt, "update hasher");
    if (!hasher)
        return failure_of(hasher);
    store->m_hasher.emplace(std::move(*hasher));
    // A storer that cannot start leaves the hasher to the destructor's finish.
    auto storer = os::Thread::start([raw = store.get()] { raw->store_published(); }, std::nullopt, "update storer");
    if (!storer)
        return failure_of(storer);
    store->m_storer.emplace(std::move(*storer));
    return store;
}

HashingStore::HashingStore(StreamingVerifier& verifier, PackageBytes& package)
    : m_verifier(verifier), m_package(package)
{
}

void HashingStore::hash_published()
{
    consume(m_hashed, [this](std::span<const std::uint8_t> bytes) { m_verifier.add(bytes); });
}

void HashingStore::store_published()
{
    consume(m_stored, [this](std::span<const std::uint8_t> bytes) {
        // Only this thread writes the outcome, so reading it here needs no lock.
        if (!m_stored_outcome)
            return;  // the transfer is being ended; the rest only frees the ring
        if (auto stored = m_package.append(bytes); !stored) {
            std::lock_guard lock(m_mutex);
            m_stored_outcome = stored;
        }
    });
}

HashingStore::~HashingStore()
{
    (void)finish();  // a transfer that failed answers with its own error
}

void HashingStore::take(std::span<const std::uint8_t> chunk)
{
    while (!chunk.empty()) {
        if (m_filling == 0) {
            // The slot about to be filled must be free of both threads.
            std::unique_lock lock(m_mutex);
            m_freed.wait(lock, [&] { return m_published - std::min(m_hashed, m_stored) < slot_count; });
            if (!m_stored_outcome)
                throw std::bad_alloc();
        }
        Slot& slot = m_slots[m_published % slot_count];
        const std::size_t count = std::min(chunk.size(), slot_size - m_filling);
        std::memcpy(slot.bytes.data() + m_filling, chunk.data(), count);
        m_filling += count;
        chunk = chunk.subspan(count);
        if (m_filling == slot_size)
            publish_filled_slot();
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

Result<void> HashingStore::finish()
{
    if (!m_hasher)
        return m_stored_outcome;
    if (m_filling > 0)
        publish_filled_slot();
    {
        std::lock_guard lock(m_mutex);
        m_is_done = true;
    }
    m_published_or_done.notify_all();
    // Joining fails only for a thread that is not joinable, which the optionals rule out.
    (void)m_hasher->join();
    m_hasher.reset();
    if (m_storer) {
        (void)m_storer->join();
        m_storer.reset();
    }
    return m_stored_outcome;
}

}  // namespace framework::updater

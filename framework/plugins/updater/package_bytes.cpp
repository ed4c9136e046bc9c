/*
 * Holds a downloaded package in an unnamed temporary file, sealed with the XChaCha20 stream cipher
 * under a random key and nonce made for each package. append XORs each piece with the keystream at
 * its file position and writes the result. read_at reads from any offset and XORs the bytes back
 * in place; this works because the keystream position follows each byte's offset in the package.
 * The file and key are created with the first non-empty append; until then size is 0 and reads
 * return nothing. One thread appends at a time, and reads must not overlap an append.
 */
#include "framework/updater/package_bytes.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <cstring>

#include <sodium.h>

#include "framework/os/error_text.hpp"
#include "framework/os/unnamed_file.hpp"
#include "sodium_ready.hpp"

namespace framework::updater {

namespace {

// The keystream comes in blocks of this size, numbered from the file's start.
constexpr std::size_t keystream_block = 64;
// Appends seal through a buffer of their own: the bytes they are given may be
// read by another thread at the same time.
constexpr std::size_t sealing_size = 256 * 1024;
// Copies to a new file move at most 1 MiB per read.
constexpr std::size_t copy_block = 1u << 20;

}  // namespace

struct PackageBytes::Sealed {
    os::UnnamedFile file;
    // Filled by randombytes_buf when the package is made; the destructor wipes the key.
    std::array<std::uint8_t, crypto_stream_xchacha20_KEYBYTES> key{};
    std::array<std::uint8_t, crypto_stream_xchacha20_NONCEBYTES> nonce{};
    std::vector<std::uint8_t> sealing = std::vector<std::uint8_t>(sealing_size);

    explicit Sealed(os::UnnamedFile made) : file(std::move(made)) {}
    Sealed(const Sealed&) = delete;
    Sealed& operator=(const Sealed&) = delete;
    ~Sealed() { sodium_memzero(key.data(), key.size()); }

    // Fails with its own text when libsodium cannot be set up, else with the temporary folder's or
    // the file's error. Key and nonce are drawn only once the file exists.
    [[nodiscard]] static Result<std::unique_ptr<Sealed>> make()
    {
        if (!sodium_ready())
            return make_error("The package could not be stored: libsodium failed to initialise");
        auto folder = os::temporary_folder();
        if (!folder)
            return failure_of(folder);
        auto file = os::UnnamedFile::create(*folder);
        if (!file)
            return failure_of(file);
        auto sealed = std::make_unique<Sealed>(std::move(*file));
        randombytes_buf(sealed->key.data(), sealed->key.size());
        randombytes_buf(sealed->nonce.data(), sealed->nonce.size());
        return sealed;
    }

    // `from` holds bytes that stand at `offset` in the package; `to` (as long,
    // possibly the same memory) receives them XORed with the keystream there.
    void apply_keystream(std::size_t offset, std::span<const std::uint8_t> from, std::uint8_t* to) const
    {
        std::size_t done = 0;
        // An offset inside a block is handled by staging. For example, offset 100 lies 36 bytes
        // into block 1, so up to 28 bytes are placed at positions 36 to 63 of a zeroed 64-byte
        // block, and the whole block is XORed with counter 1. Those 28 bytes are then copied out,
        // and the rest continues at offset 128 with counter 2.
        if (const std::size_t skip = offset % keystream_block; skip != 0 && !from.empty()) {
            // The block that holds `offset` is run whole, with the bytes at their place in it.
            std::array<std::uint8_t, keystream_block> staged{};
            done = std::min(keystream_block - skip, from.size());
            std::memcpy(staged.data() + skip, from.data(), done);
            crypto_stream_xchacha20_xor_ic(staged.data(), staged.data(), staged.size(), nonce.data(),
                                           offset / keystream_block, key.data());
            std::memcpy(to, staged.data() + skip, done);
        }
        // The block-aligned remainder goes through in one call, with its counter taken from its
        // offset.
        if (done < from.size())
            crypto_stream_xchacha20_xor_ic(to + done, from.data() + done, from.size() - done, nonce.data(),
                                           (offset + done) / keystream_block, key.data());
    }
};

PackageBytes::PackageBytes() = default;
PackageBytes::PackageBytes(PackageBytes&& other) noexcept = default;
PackageBytes& PackageBytes::operator=(PackageBytes&& other) noexcept = default;
PackageBytes::~PackageBytes() = default;

std::size_t PackageBytes::size() const
{
    return m_sealed ? m_sealed->file.size() : 0;
}

Result<void> PackageBytes::append(std::span<const std::uint8_t> bytes)
{
    // exchange sets the flag and reports whether it was already set, and the assert (active only
    // in debug builds) catches a second appender. Clear resets the flag on every return path,
    // error paths included.
    [[maybe_unused]] const bool is_another_append = m_append_in_progress.is_set.exchange(true);
    assert(!is_another_append && "one thread at a time appends to a package");
    struct Clear {
        std::atomic<bool>& flag;
        ~Clear() { flag = false; }
    } clear{m_append_in_progress.is_set};
    return append_alone(bytes);
}

Result<void> PackageBytes::append_alone(std::span<const std::uint8_t> bytes)
{
    // An empty append creates no file and changes nothing.
    if (bytes.empty())
        return {};
    if (!m_sealed) {
        auto sealed = Sealed::make();
        if (!sealed)
            return failure_of(sealed);
        m_sealed = std::move(*sealed);
    }
    Sealed& sealed = *m_sealed;
    while (!bytes.empty()) {
        // Each round seals at most 256 KiB. The file size is the offset of the next byte, so the
        // keystream continues exactly where the last write ended. A failed write returns at once,
        // and rounds written before it stay in the file.
        const std::size_t count = std::min(bytes.size(), sealed.sealing.size());
        sealed.apply_keystream(sealed.file.size(), bytes.first(count), sealed.sealing.data());
        if (auto written = sealed.file.append(std::as_bytes(std::span(sealed.sealing.data(), count))); !written)
            return written;
        bytes = bytes.subspan(count);
    }
    return {};
}

Result<std::size_t> PackageBytes::read_at(std::size_t offset, std::span<std::uint8_t> buffer) const
{
    assert(!m_append_in_progress.is_set && "nothing reads a package beside an append");
    if (!m_sealed)
        return std::size_t{0};
    // Only the count actually read is XORed back, in the caller's buffer.
    auto count = m_sealed->file.read_at(offset, std::as_writable_bytes(buffer));
    if (!count)
        return count;
    m_sealed->apply_keystream(offset, buffer.first(*count), buffer.data());
    return count;
}

Result<std::vector<std::uint8_t>> PackageBytes::read_all() const
{
    // One read covers the whole package; a count below size() is reported with the system's text
    // for an I/O error.
    std::vector<std::uint8_t> bytes(size());
    auto count = read_at(0, bytes);
    if (!count)
        return failure_of(count);
    if (*count != bytes.size())
        return make_error(os::error_text(EIO));
    return bytes;
}

Result<void> PackageBytes::copy_to_new_file(const std::filesystem::path& path, mode_t mode) const
{
    auto target = os::NewFile::create(path, mode);
    if (!target)
        return failure_of(target);
    const std::size_t total = size();
    // The buffer is never larger than the package, so an empty package only creates and closes the
    // file. A zero-byte read before the end fails instead of looping forever. close's result is
    // returned, so a failed close counts as a failure.
    std::vector<std::uint8_t> block(std::min(total, copy_block));
    for (std::size_t offset = 0; offset < total;) {
        auto count = read_at(offset, std::span(block).first(std::min(block.size(), total - offset)));
        if (!count)
            return failure_of(count);
        if (*count == 0)
            return make_error(os::error_text(EIO));
        if (auto written = target->write(std::as_bytes(std::span(block.data(), *count))); !written)
            return written;
        offset += *count;
    }
    return target->close();
}

}  // namespace framework::updater

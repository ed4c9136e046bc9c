#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <span>
#include <sys/types.h>

#include "framework/os/owned_descriptor.hpp"
#include "framework/result.hpp"

// Unix-domain stream sockets named by a path, with every wait bounded by a
// deadline and, where a thread serves them, interruptible by a StopSignal.
namespace framework::os {

using Deadline = std::chrono::steady_clock::time_point;

// Wakes the waits of another thread for good (the owner is shutting down).
class StopSignal {
public:
    // Fails with the system error text when no event descriptor is available.
    [[nodiscard]] static Result<StopSignal> create();

    void raise();
    [[nodiscard]] int descriptor() const { return m_descriptor.get(); }

private:
    explicit StopSignal(OwnedDescriptor descriptor) : m_descriptor(std::move(descriptor)) { }
    OwnedDescriptor m_descriptor;
};

// One connected stream.
class LocalConnection {
public:
    // Connects to the socket at `path`, of any length. Fails with the system
    // error text when nothing listens there (no file, or a file left by a
    // process that ended).
    // While the listener's queue is full, keeps trying until the deadline.
    [[nodiscard]] static Result<LocalConnection> connect(const std::filesystem::path& path, Deadline deadline);

    // Sends every byte. Fails on a deadline, a raised stop signal, or a peer
    // that closed; never raises SIGPIPE.
    [[nodiscard]] Result<void> send_all(std::span<const std::byte> bytes, Deadline deadline,
                                        const StopSignal* stop = nullptr);

    // Fills `buffer` completely. Fails on a deadline, a raised stop signal, or
    // an end of stream before the buffer is full.
    [[nodiscard]] Result<void> receive_exact(std::span<std::byte> buffer, Deadline deadline,
                                             const StopSignal* stop = nullptr);

    // Whether the process at the other end runs as this process's user, by the
    // credentials the kernel recorded when the connection was made. False when
    // they cannot be read.
    [[nodiscard]] bool is_peer_this_user() const;

private:
    friend class LocalListener;
    explicit LocalConnection(OwnedDescriptor descriptor) : m_descriptor(std::move(descriptor)) { }
    OwnedDescriptor m_descriptor;
};

enum class StaleSocket { keep, replace };

// A listening socket bound to a path with mode 0600. Destroying it closes the
// socket and removes the path, unless another socket has taken its place.
class LocalListener {
public:
    // Binds and listens. With StaleSocket::replace, whatever socket already
    // sits at `path` is removed first (the caller knows no one serves it); with
    // StaleSocket::keep an existing file makes this fail. A path longer than a
    // socket address holds is bound through its folder. Fails with the system
    // error text, also when the file name alone is too long.
    [[nodiscard]] static Result<LocalListener> listen(const std::filesystem::path& path, StaleSocket stale);

    LocalListener(LocalListener&& other) noexcept;
    LocalListener& operator=(LocalListener&&) = delete;
    LocalListener(const LocalListener&) = delete;
    ~LocalListener();

    // Waits for the next client. Fails when the stop signal is raised or the
    // socket fails.
    [[nodiscard]] Result<LocalConnection> accept(const StopSignal& stop);

private:
    LocalListener(OwnedDescriptor descriptor, std::filesystem::path path, dev_t device, ino_t inode);

    OwnedDescriptor m_descriptor;
    std::filesystem::path m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

}  // namespace framework::os

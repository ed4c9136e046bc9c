#include "framework/os/local_socket.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "framework/os/error_text.hpp"

namespace framework::os {
namespace {

// A socket's address. sun_path holds 107 bytes; a longer path (a long home
// folder) is reached through a descriptor of its folder as
// "/proc/self/fd/<descriptor>/<name>", held open until the socket is bound or
// connected.
struct SocketAddress {
    sockaddr_un address {};
    OwnedDescriptor folder;
};

Result<SocketAddress> socket_address(const std::filesystem::path& path)
{
    SocketAddress result;
    result.address.sun_family = AF_UNIX;
    std::string text = path.native();
    if (text.size() >= sizeof result.address.sun_path && path.has_parent_path()) {
        result.folder = OwnedDescriptor(::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!result.folder.is_open())
            return make_error(last_error_text());
        text = "/proc/self/fd/" + std::to_string(result.folder.get()) + "/" + path.filename().native();
    }
    if (text.empty() || text.size() >= sizeof result.address.sun_path)
        return make_error(error_text(ENAMETOOLONG));
    std::memcpy(result.address.sun_path, text.c_str(), text.size() + 1);
    return result;
}

enum class Readiness { ready, timed_out, stopped, failed };

// Waits until `descriptor` is ready for `events`, the deadline passes or the
// stop signal is raised.
Readiness wait_for(int descriptor, short events, Deadline deadline, const StopSignal* stop)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return Readiness::timed_out;
        pollfd watched[2] = {{descriptor, events, 0}, {stop ? stop->descriptor() : -1, POLLIN, 0}};
        const int count = poll(watched, stop ? 2 : 1, static_cast<int>(std::min<long long>(left.count() + 1, 60'000)));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return Readiness::failed;
        if (stop && watched[1].revents != 0)
            return Readiness::stopped;
        if (watched[0].revents != 0)
            return Readiness::ready;
    }
}

Error readiness_error(Readiness readiness)
{
    switch (readiness) {
    case Readiness::timed_out:
        return Error{error_text(ETIMEDOUT)};
    case Readiness::stopped:
        return Error{error_text(ECANCELED)};
    default:
        return Error{last_error_text()};
    }
}

}  // namespace

Result<StopSignal> StopSignal::create()
{
    const int descriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (descriptor < 0)
        return make_error(last_error_text());
    return StopSignal(OwnedDescriptor(descriptor));
}

void StopSignal::raise()
{
    const std::uint64_t one = 1;
    // The counter stays non-zero, so every later wait sees the signal too.
    (void)!::write(m_descriptor.get(), &one, sizeof one);
}

Result<LocalConnection> LocalConnection::connect(const std::filesystem::path& path, Deadline deadline)
{
    auto address = socket_address(path);
    if (!address)
        return failure_of(address);
    for (;;) {
        OwnedDescriptor descriptor(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!descriptor.is_open())
            return make_error(last_error_text());
        if (::connect(descriptor.get(), reinterpret_cast<const sockaddr*>(&address->address), sizeof address->address) == 0)
            return LocalConnection(std::move(descriptor));
        // A non-blocking Unix socket reports a full accept queue as EAGAIN.
        if (errno != EAGAIN && errno != EINTR)
            return make_error(last_error_text());
        if (std::chrono::steady_clock::now() >= deadline)
            return make_error(error_text(ETIMEDOUT));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

Result<void> LocalConnection::send_all(std::span<const std::byte> bytes, Deadline deadline, const StopSignal* stop)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t count = ::send(m_descriptor.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count > 0) {
            sent += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno != EAGAIN)
            return make_error(last_error_text());
        if (auto ready = wait_for(m_descriptor.get(), POLLOUT, deadline, stop); ready != Readiness::ready)
            return tl::make_unexpected(readiness_error(ready));
    }
    return {};
}

Result<void> LocalConnection::receive_exact(std::span<std::byte> buffer, Deadline deadline, const StopSignal* stop)
{
    std::size_t received = 0;
    while (received < buffer.size()) {
        const ssize_t count = ::recv(m_descriptor.get(), buffer.data() + received, buffer.size() - received, 0);
        if (count > 0) {
            received += static_cast<std::size_t>(count);
            continue;
        }
        if (count == 0)
            return make_error("the connection ended early");
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return make_error(last_error_text());
        if (auto ready = wait_for(m_descriptor.get(), POLLIN, deadline, stop); ready != Readiness::ready)
            return tl::make_unexpected(readiness_error(ready));
    }
    return {};
}

bool LocalConnection::is_peer_this_user() const
{
    ucred credentials {};
    socklen_t length = sizeof credentials;
    if (getsockopt(m_descriptor.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == geteuid();
}

Result<LocalListener> LocalListener::listen(const std::filesystem::path& path, StaleSocket stale)
{
    auto address = socket_address(path);
    if (!address)
        return failure_of(address);
    OwnedDescriptor descriptor(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!descriptor.is_open())
        return make_error(last_error_text());
    if (stale == StaleSocket::replace) {
        // Only a socket is replaced; any other file at the path is left alone
        // and makes bind() fail below, as does a socket that cannot be removed.
        struct stat status {};
        if (lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode))
            (void)::unlink(path.c_str());
    }
    if (bind(descriptor.get(), reinterpret_cast<const sockaddr*>(&address->address), sizeof address->address) != 0)
        return make_error(last_error_text());
    struct stat status {};
    // The folder is private already; 0600 keeps the socket so wherever it lies,
    // and the sticky bit keeps the runtime folder's clean-up away from it.
    if (chmod(path.c_str(), S_ISVTX | 0600) != 0 || lstat(path.c_str(), &status) != 0 || ::listen(descriptor.get(), 16) != 0) {
        const std::string text = last_error_text();
        // Clean-up on the way out: the failure to report is the one above.
        (void)::unlink(path.c_str());
        return make_error(text);
    }
    return LocalListener(std::move(descriptor), path, status.st_dev, status.st_ino);
}

LocalListener::LocalListener(OwnedDescriptor descriptor, std::filesystem::path path, dev_t device, ino_t inode)
    : m_descriptor(std::move(descriptor)), m_path(std::move(path)), m_device(device), m_inode(inode)
{
}

LocalListener::LocalListener(LocalListener&& other) noexcept
    : m_descriptor(std::move(other.m_descriptor))
    , m_path(std::move(other.m_path))
    , m_device(other.m_device)
    , m_inode(other.m_inode)
{
    other.m_path.clear();
}

LocalListener::~LocalListener()
{
    if (!m_descriptor.is_open())
        return;
    m_descriptor.reset();
    // A later instance may have replaced the socket; its file is not ours to
    // remove. A file that cannot be removed is replaced by the next first instance.
    struct stat status {};
    if (lstat(m_path.c_str(), &status) == 0 && status.st_dev == m_device && status.st_ino == m_inode)
        (void)::unlink(m_path.c_str());
}

Result<LocalConnection> LocalListener::accept(const StopSignal& stop)
{
    for (;;) {
        const int descriptor = ::accept4(m_descriptor.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (descriptor >= 0)
            return LocalConnection(OwnedDescriptor(descriptor));
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno != EAGAIN)
            return make_error(last_error_text());
        const Deadline far = std::chrono::steady_clock::now() + std::chrono::hours(24 * 365);
        if (auto ready = wait_for(m_descriptor.get(), POLLIN, far, &stop); ready != Readiness::ready)
            return tl::make_unexpected(readiness_error(ready));
    }
}

}  // namespace framework::os

/*
 * Translates a GError into a C library error number by looking at its domain first. IO-domain
 * codes and spawn-domain codes each go through their own switch. Any other domain, and any code a
 * switch does not list, becomes EIO. This lets a GLib failure be reported with the same text as
 * other system errors.
 */
#include "gio_error_number.hpp"

#include <cerrno>

#include <gio/gio.h>

namespace framework::gtk {
namespace {

// Fallback shared by both switches and error_number_of. For example, a plain G_IO_ERROR_FAILED has
// no case of its own and so gives EIO.
constexpr int unmatched = EIO;

// Several GIO codes may share one errno. Both INVALID_FILENAME and INVALID_ARGUMENT give EINVAL,
// and TOO_MANY_LINKS gives ELOOP, the errno for a loop of symbolic links.
int io_error_number(int code)
{
    switch (code) {
    case G_IO_ERROR_NOT_FOUND:
        return ENOENT;
    case G_IO_ERROR_EXISTS:
        return EEXIST;
    case G_IO_ERROR_IS_DIRECTORY:
        return EISDIR;
    case G_IO_ERROR_NOT_DIRECTORY:
        return ENOTDIR;
    case G_IO_ERROR_NOT_EMPTY:
        return ENOTEMPTY;
    case G_IO_ERROR_FILENAME_TOO_LONG:
        return ENAMETOOLONG;
    case G_IO_ERROR_INVALID_FILENAME:
    case G_IO_ERROR_INVALID_ARGUMENT:
        return EINVAL;
    case G_IO_ERROR_TOO_MANY_LINKS:
        return ELOOP;
    case G_IO_ERROR_NO_SPACE:
        return ENOSPC;
    case G_IO_ERROR_PERMISSION_DENIED:
        return EACCES;
    case G_IO_ERROR_NOT_SUPPORTED:
        return ENOTSUP;
    case G_IO_ERROR_CLOSED:
        return EBADF;
    case G_IO_ERROR_CANCELLED:
        return ECANCELED;
    case G_IO_ERROR_READ_ONLY:
        return EROFS;
    case G_IO_ERROR_TIMED_OUT:
        return ETIMEDOUT;
    case G_IO_ERROR_BUSY:
        return EBUSY;
    case G_IO_ERROR_WOULD_BLOCK:
        return EAGAIN;
    case G_IO_ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case G_IO_ERROR_ADDRESS_IN_USE:
        return EADDRINUSE;
    case G_IO_ERROR_CONNECTION_REFUSED:
        return ECONNREFUSED;
    case G_IO_ERROR_NETWORK_UNREACHABLE:
        return ENETUNREACH;
    case G_IO_ERROR_HOST_UNREACHABLE:
        return EHOSTUNREACH;
    case G_IO_ERROR_BROKEN_PIPE:
        return EPIPE;
    case G_IO_ERROR_NOT_CONNECTED:
        return ENOTCONN;
    case G_IO_ERROR_MESSAGE_TOO_LARGE:
        return EMSGSIZE;
    default:
        return unmatched;
    }
}

// Starting the handler program fails with these.
int spawn_error_number(int code)
{
    // FORK maps to EAGAIN, the errno fork itself reports when it lacks process resources. CHDIR
    // shares ENOENT with NOENT, so a missing working folder reads like a missing program.
    switch (code) {
    case G_SPAWN_ERROR_FORK:
        return EAGAIN;
    case G_SPAWN_ERROR_NOMEM:
        return ENOMEM;
    case G_SPAWN_ERROR_ACCES:
        return EACCES;
    case G_SPAWN_ERROR_PERM:
        return EPERM;
    case G_SPAWN_ERROR_TOO_BIG:
        return E2BIG;
    case G_SPAWN_ERROR_NOEXEC:
        return ENOEXEC;
    case G_SPAWN_ERROR_NAMETOOLONG:
        return ENAMETOOLONG;
    case G_SPAWN_ERROR_CHDIR:
    case G_SPAWN_ERROR_NOENT:
        return ENOENT;
    case G_SPAWN_ERROR_NOTDIR:
        return ENOTDIR;
    case G_SPAWN_ERROR_LOOP:
        return ELOOP;
    case G_SPAWN_ERROR_TXTBUSY:
        return ETXTBSY;
    case G_SPAWN_ERROR_IO:
        return EIO;
    case G_SPAWN_ERROR_NFILE:
        return ENFILE;
    case G_SPAWN_ERROR_MFILE:
        return EMFILE;
    case G_SPAWN_ERROR_INVAL:
        return EINVAL;
    case G_SPAWN_ERROR_ISDIR:
        return EISDIR;
    case G_SPAWN_ERROR_LIBBAD:
        return ELIBBAD;
    default:
        return unmatched;
    }
}

}  // namespace

// Domains are quarks compared by value, and codes only mean something within their domain. A
// GError from any other domain therefore gives EIO without its code being looked at.
int error_number_of(const GError& error)
{
    if (error.domain == G_IO_ERROR)
        return io_error_number(error.code);
    if (error.domain == G_SPAWN_ERROR)
        return spawn_error_number(error.code);
    return unmatched;
}

}  // namespace framework::gtk

#pragma once

#include <glib.h>

namespace framework::gtk {

// The C library error number that matches a GIO or spawn error, so that a
// failure of the desktop reads like every other system error. Errors without
// a match (a plain failure, other domains) count as EIO.
[[nodiscard]] int error_number_of(const GError& error);

}  // namespace framework::gtk

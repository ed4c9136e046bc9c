#pragma once

#include <sys/types.h>

// The visible top-level windows of a process on the test display, by the
// process id that GTK records on each of them.
[[nodiscard]] int count_visible_windows(pid_t process);

// Asks every top-level window of the process to close, as a window manager's
// close button does (WM_DELETE_WINDOW). Returns how many were asked.
int close_windows(pid_t process);

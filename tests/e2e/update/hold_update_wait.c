/* Loaded into the shell with LD_PRELOAD by the update tests: the update
   thread's four-second sleep creates the file "began" in the folder named by
   TT_UPDATE_WAIT_FOLDER and lasts until the test creates "go" there. So a test
   can close the window while the thread certainly still waits, or let the check
   run once the page listens, however slow the machine. Every other sleep is the
   C library's. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

typedef int (*SleepFunction)(const struct timespec*, struct timespec*);

static char wait_folder[4096];

/* Only the shell itself is held: the web engine's processes and the installer
   that it starts run without this library. */
__attribute__((constructor)) static void take_wait_folder(void)
{
    const char* folder = getenv("TT_UPDATE_WAIT_FOLDER");
    if (folder)
        snprintf(wait_folder, sizeof wait_folder, "%s", folder);
    unsetenv("LD_PRELOAD");
    unsetenv("TT_UPDATE_WAIT_FOLDER");
}

int nanosleep(const struct timespec* request, struct timespec* remaining)
{
    SleepFunction next = (SleepFunction)dlsym(RTLD_NEXT, "nanosleep");
    if (!wait_folder[0] || !request || request->tv_sec != 4 || request->tv_nsec != 0)
        return next(request, remaining);
    char began[sizeof wait_folder + 8];
    char go[sizeof wait_folder + 8];
    snprintf(began, sizeof began, "%s/began", wait_folder);
    snprintf(go, sizeof go, "%s/go", wait_folder);
    const int file = open(began, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (file >= 0)
        close(file);
    const struct timespec poll_interval = {0, 10 * 1000 * 1000};
    while (access(go, F_OK) != 0)
        next(&poll_interval, NULL);
    return 0;
}

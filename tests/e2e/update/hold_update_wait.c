/* Loaded into the shell with LD_PRELOAD by the update test: the update
   thread's four-second sleep creates the file named by TT_HELD_WAIT_MARKER and
   then never ends, so the test can close the window while the thread is
   certainly still waiting, however slow the machine. Every other sleep is the
   C library's. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

typedef int (*SleepFunction)(const struct timespec*, struct timespec*);

int nanosleep(const struct timespec* request, struct timespec* remaining)
{
    const char* marker = getenv("TT_HELD_WAIT_MARKER");
    if (marker && request && request->tv_sec == 4 && request->tv_nsec == 0) {
        const int file = open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (file >= 0)
            close(file);
        for (;;)
            pause();
    }
    SleepFunction next = (SleepFunction)dlsym(RTLD_NEXT, "nanosleep");
    return next(request, remaining);
}

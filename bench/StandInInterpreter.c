/* Stands in for the worker's interpreter when start-up is timed, so that
 * Python's own start-up is not part of the figure. At once it writes
 * "<CLOCK_REALTIME ns> <CLOCK_MONOTONIC ns>" to $FOOTPRINT_RECORDS/<pid>.exec,
 * then waits for a signal. Linked statically: no loader work of its own.
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static long long nanoseconds(clockid_t clock) {
    struct timespec ts;
    clock_gettime(clock, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

int main(void) {
    long long monotonic = nanoseconds(CLOCK_MONOTONIC);
    long long realtime = nanoseconds(CLOCK_REALTIME);
    const char* records = getenv("FOOTPRINT_RECORDS");
    if (records != NULL) {
        char path[4096], line[64];
        snprintf(path, sizeof path, "%s/%d.exec", records, (int)getpid());
        int length = snprintf(line, sizeof line, "%lld %lld\n", realtime, monotonic);
        /* Written under a temporary name and renamed, so a reader never sees half a line. */
        char partial[4200];
        snprintf(partial, sizeof partial, "%s.partial", path);
        int fd = open(partial, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            (void)!write(fd, line, (size_t)length);
            close(fd);
            rename(partial, path);
        }
    }
    for (;;) pause();
}

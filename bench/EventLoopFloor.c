/* What the pass's own system calls cost on the launcher's event loop, with
 * none of its logic: an sd-event loop wakes on a periodic 2 s timerfd, reads
 * it, tests for the pause marker with stat, and opens, fstats, reads and
 * closes the report, as a pass does. The difference from FloorLoop.c is
 * what the loop and the three calls that the bare loop lacks cost.
 *
 *   verrin_event_loop_floor REPORT MARKER
 */
#include <fcntl.h>
#include <stdint.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <systemd/sd-event.h>
#include <unistd.h>

static const char* report;
static const char* marker;
static char bytes[1 << 16];

static int onExpiry(sd_event_source* source, int timer, uint32_t events, void* userdata) {
    (void)source;
    (void)events;
    (void)userdata;
    uint64_t expirations;
    if (read(timer, &expirations, sizeof expirations) != sizeof expirations) return 0;
    struct stat info;
    if (stat(marker, &info) == 0) return 0;
    int fd = open(report, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return 0;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) (void)!read(fd, bytes, sizeof bytes);
    close(fd);
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    report = argv[1];
    marker = argv[2];
    sd_event* loop = NULL;
    int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    struct itimerspec period = {{2, 0}, {2, 0}};
    if (sd_event_new(&loop) < 0 || timer < 0 || timerfd_settime(timer, 0, &period, NULL) != 0) return 1;
    if (sd_event_add_io(loop, NULL, timer, EPOLLIN, onExpiry, NULL) < 0) return 1;
    return sd_event_loop(loop);
}

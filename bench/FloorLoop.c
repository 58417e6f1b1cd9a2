/* The floor for an idle supervision pass: every 2 s a timerfd wakes the loop,
 * which opens, reads and closes one file. Nothing else.
 *
 *   verrin_floor_loop PATH
 */
#include <fcntl.h>
#include <stdint.h>
#include <sys/timerfd.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    struct itimerspec period = {{2, 0}, {2, 0}};
    if (timer < 0 || timerfd_settime(timer, 0, &period, 0) != 0) return 1;
    static char bytes[1 << 16];
    for (;;) {
        uint64_t expirations;
        if (read(timer, &expirations, sizeof expirations) != sizeof expirations) continue;
        int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        (void)!read(fd, bytes, sizeof bytes);
        close(fd);
    }
}

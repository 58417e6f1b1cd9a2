// The floor for start-up: a C++ program that only starts its arguments with
// posix_spawn and waits for a signal.
//
//   verrin_bare_spawn PROGRAM [ARGUMENT...]
#include <spawn.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[1], nullptr, nullptr, argv + 1, environ) != 0) return 1;
    for (;;) pause();
}

// The floor for start-up: a C++ program that only starts its arguments with
// posix_spawn and waits for a signal. It builds its argument vector with the
// standard library, so it loads the C++ runtime (libstdc++, libm, libgcc_s)
// as any C++ program does; without that the linker leaves only libc.
//
//   verrin_bare_spawn PROGRAM [ARGUMENT...]
#include <spawn.h>
#include <unistd.h>

#include <vector>

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::vector<char*> arguments(argv + 1, argv + argc);
    arguments.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, arguments[0], nullptr, nullptr, arguments.data(), environ) != 0) return 1;
    for (;;) pause();
}

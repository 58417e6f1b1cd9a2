// Built only to be linked: cmake/CoreBoundary.cmake links every object of the
// core into this program with the core's own libraries, and nothing else.
int main() { return 0; }

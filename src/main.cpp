#include <cstdio>
#include <cstdlib>
#include <exception>

#include "lib/run.hpp"

int main()
{
    // Nothing may escape the entry: a fatal error ends the process with 101.
    try {
        run();
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "fatal error: %s\n", exception.what());
    } catch (...) {
        std::fprintf(stderr, "fatal error\n");
    }
    return 101;
}

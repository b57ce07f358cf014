/*
 * Keeps the name-to-function table that targets join during static initialisation, and ends the
 * process when a check fails.
 */
#include "FuzzTarget.h"

#include <cstdio>
#include <cstdlib>

namespace tovrel::fuzz {

std::map<std::string, Target> &targets() {
    // Built on first call, so static initialisers in other files can add to it in whatever order
    // they run.
    static std::map<std::string, Target> all;
    return all;
}

bool add(const char *name, Target target) {
    targets().emplace(name, target);
    return true;
}

void fail(const char *target, const std::string &what) {
    std::fprintf(stderr, "fuzz target %s: %s\n", target, what.c_str());
    std::abort();
}

} // namespace tovrel::fuzz

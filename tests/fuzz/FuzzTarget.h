#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

// One fuzz target: a function that takes any bytes and returns 0, aborting
// (or tripping a sanitizer) only on a real fault. Each target is built into
// its own libFuzzer program when TOVREL_FUZZ is on, and into the ordinary
// replay test of its seed corpus in every build.
namespace tovrel::fuzz {

using Target = int (*)(const uint8_t *data, size_t size);

std::map<std::string, Target> &targets();
bool add(const char *name, Target target);

// A failed invariant: prints `what` and aborts, so that libFuzzer keeps the
// input and the replay test fails.
[[noreturn]] void fail(const char *target, const std::string &what);

} // namespace tovrel::fuzz

#define TOVREL_FUZZ_TARGET(name)                                                                                       \
    static int tovrelFuzz_##name(const uint8_t *data, size_t size);                                                    \
    [[maybe_unused]] static const bool tovrelFuzzAdded_##name = tovrel::fuzz::add(#name, &tovrelFuzz_##name);          \
    static int tovrelFuzz_##name(const uint8_t *data, size_t size)

#define TOVREL_FUZZ_CHECK(target, condition, what)                                                                     \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            tovrel::fuzz::fail(target, what);                                                                          \
    } while (false)

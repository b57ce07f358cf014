#pragma once

#include <QString>

namespace tovrel::test {

// The top folder of the source tree, the one way a test finds the scripts,
// fixtures and sources it reads there: ctest names it to every test in
// TOVREL_SOURCE_DIR (tovrel_register_test in cmake/Tovrel.cmake), wherever
// the build folder lies. Not from __FILE__, which a compiler cache makes
// relative to the build folder, nor compiled in. Empty when the program was
// started without it: a test checks with
// QVERIFY2(!test::sourceDir().isEmpty(), test::kNoSourceDir).
inline QString sourceDir() {
    return qEnvironmentVariable("TOVREL_SOURCE_DIR");
}

inline constexpr const char *kNoSourceDir = "TOVREL_SOURCE_DIR is not set: run the test through ctest, or set it to the "
                                            "source tree's top folder";

} // namespace tovrel::test

// The libFuzzer entry of a program that holds exactly one target.
#include "FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const tovrel::fuzz::Target target = tovrel::fuzz::targets().begin()->second;
    return target(data, size);
}

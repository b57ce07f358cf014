// The libFuzzer entry of a program that holds exactly one target.
#include "FuzzTarget.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const tovrel::fuzz::Target target = tovrel::fuzz::targets().begin()->second;
    return target(data, size);
}

// Memory limits every run has unless its command line gives its own: an
// input of a few kilobytes that makes a reader take hundreds of megabytes is
// a finding (a copy where a bound was missing), not merely a slow input.
// libFuzzer reads its flags after this hook, and of a flag given twice the
// later one counts, so the defaults go first.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    static char rssLimit[] = "-rss_limit_mb=1024";
    static char mallocLimit[] = "-malloc_limit_mb=256";
    static std::vector<char *> args;
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + (args.empty() ? 0 : 1), {rssLimit, mallocLimit});
    args.push_back(nullptr);
    *argc = int(args.size() - 1);
    *argv = args.data();
    return 0;
}

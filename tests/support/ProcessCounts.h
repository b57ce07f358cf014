#pragma once

#include "support/Sanitizers.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstddef>

#if !TOVREL_ADDRESS_SANITIZER && defined(__GLIBC__)
#include <malloc.h>
#endif

#if TOVREL_ADDRESS_SANITIZER
// The sanitizer's runtime: the bytes its heap holds for live blocks.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace tovrel::test {

// The process's resident memory, as the kernel counts it; -1 when unknown.
inline qint64 residentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// The memory the process holds, for a bound on how much work may add to
// it: its resident memory. Under AddressSanitizer, whose allocator keeps
// freed blocks out of use for a while (its quarantine) and maps shadow
// memory for each page touched, resident memory follows how much was
// allocated and freed rather than what is held, so there it is the bytes
// the heap holds for live blocks: what a reply kept in memory would grow.
inline qint64 heldBytes() {
#if TOVREL_ADDRESS_SANITIZER
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    return residentBytes();
#endif
}

// The bytes the heap holds for live blocks, for a bound on what an object
// keeps: unlike resident memory, it does not follow what the allocator
// keeps mapped after a block is freed, so a freed megabyte counts as freed
// at once. Under AddressSanitizer its own allocator counts them (glibc's
// sees nothing there); elsewhere glibc's, the small blocks of its arenas
// and the large ones it maps on their own. Resident memory where neither
// counts.
inline qint64 liveHeapBytes() {
#if TOVREL_ADDRESS_SANITIZER
    return qint64(__sanitizer_get_current_allocated_bytes());
#elif defined(__GLIBC__)
    const struct mallinfo2 heap = mallinfo2();
    return qint64(heap.uordblks + heap.hblkhd);
#else
    return residentBytes();
#endif
}

// The threads the process runs now.
inline int threadCount() {
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace tovrel::test

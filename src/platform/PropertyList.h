#pragma once

#include "PlistValue.h"

#include "core/Result.h"

#include <QByteArray>

namespace tovrel::PropertyList {

// How deep arrays and dictionaries may nest, how many values one list may
// make, and how many bytes of text (counted as UTF-16) and data they may hold
// together. The bundle's Info.plist and a launchd agent file use a handful
// of levels, a few dozen values and a few kilobytes; the bounds keep a
// damaged or hostile file from exhausting the stack or the memory. A binary
// list's objects may refer to one object many times, and every reference
// makes a copy: a few kilobytes that name one long string thousands of times
// would otherwise make gigabytes.
inline constexpr int maxDepth = 128;
inline constexpr int maxValues = 100000;
inline constexpr qint64 maxBytes = qint64(16) << 20;

// Reads a property list in the binary ("bplist00") or XML form. Anything
// that is not a whole, well-formed list is a failure with a sentence saying
// what is wrong: a string or key holding a NUL character, an XML list whose
// DOCTYPE declares entities or other markup of its own, a binary list cut
// short or pointing outside itself or at an object that contains itself, a
// UID wider than 64 bits, nesting, a count or a size beyond the bounds
// above. Nothing in `bytes` can end the process.
Result<PlistValue> read(const QByteArray &bytes);

} // namespace tovrel::PropertyList

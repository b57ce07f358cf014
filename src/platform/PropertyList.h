#pragma once

#include "PlistValue.h"

#include "core/Result.h"

#include <QByteArray>

namespace tovrel::PropertyList {

// How deep arrays and dictionaries may nest, and how many values one list
// may make. The bundle's Info.plist and a launchd agent file use a handful
// of levels and a few dozen values; the bounds keep a damaged or hostile
// file from exhausting the stack or, through objects of a binary list that
// refer to one another many times, the memory.
inline constexpr int maxDepth = 128;
inline constexpr int maxValues = 100000;

// Reads a property list in the binary ("bplist00") or XML form. Anything
// that is not a whole, well-formed list is a failure with a sentence saying
// what is wrong: a string or key holding a NUL character, a binary list cut
// short or pointing outside itself or at an object that contains itself,
// nesting or a count beyond the bounds above. Nothing in `bytes` can end the
// process.
Result<PlistValue> read(const QByteArray &bytes);

} // namespace tovrel::PropertyList

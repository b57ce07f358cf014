#pragma once

#include <QList>
#include <QString>

namespace tovrel {

struct DeviceInfo;

// A phone's name as people and the farm read it. The farm names phones with
// whatever text it was given, and several requests (and the assistant) know a
// phone by that name alone: what the operator is shown, and which names count
// as one, are decided here for every page.
namespace PhoneName {

// Whether `name` would show as nothing: empty, or made only of characters
// that draw nothing (blanks and line breaks, zero-width and other format
// characters, controls, fillers, variation selectors).
bool showsNothing(const QString &name);

// The phone as the operator is shown it: its name, or its key where the name
// would show as nothing, so that no card, row, title or tag is left blank.
QString shown(const QString &name, const QString &key);
QString shown(const DeviceInfo &device);

} // namespace PhoneName

} // namespace tovrel

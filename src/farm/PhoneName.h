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

// Whether two names are one name: equal once both are in Unicode's composed
// form, so "Café" written with the letter é and with an e and a combining
// accent is the same name, as it is to the reader and to a farm that
// compares names normalised.
bool same(const QString &a, const QString &b);
// The one form of a name that same() compares, to count or look names up
// by it.
QString composed(const QString &name);

// How many phones of `fleet` go by `name` (see same()). A request that knows
// a phone by its name alone cannot say which is meant when this is above 1.
qsizetype countNamed(const QList<DeviceInfo> &fleet, const QString &name);

} // namespace PhoneName

} // namespace tovrel

#pragma once

#include <QJsonObject>
#include <QString>

#include <utility>

namespace tovrel {

// The settings request sent before every gesture, so WebDriverAgent waits
// only briefly for animations to settle before it acts.
namespace GestureBudget {
std::pair<QString, QJsonObject> coolOffReassert(const QString &sid);
}

} // namespace tovrel

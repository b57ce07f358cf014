#pragma once

#include <QObject>

namespace tovrel {

// The bridge to the platform's app-update framework. It starts without an
// updater controller; none is configured on Linux.
class SparkleDriver : public QObject {
    Q_OBJECT
public:
    explicit SparkleDriver(QObject *parent = nullptr) : QObject(parent) {}

    bool hasController() const { return false; }
};

} // namespace tovrel

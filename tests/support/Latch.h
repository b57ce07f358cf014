#pragma once

#include <QObject>

namespace tovrel::test {

// Holds an awaited fake operation open until the test releases it:
// `co_await qCoro(&latch, &Latch::released)`.
class Latch : public QObject {
    Q_OBJECT
public:
    void release() { Q_EMIT released(); }
Q_SIGNALS:
    void released();
};

} // namespace tovrel::test

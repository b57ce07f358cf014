#pragma once

#include "publishing/Capsule.h"

namespace tovrel {

// A publish job's state on a capsule in the state's colour: underscores read
// as spaces ("pending approval"); any state the table does not know shows
// as it is, in the secondary text colour.
class StatePill : public Capsule {
    Q_OBJECT
public:
    explicit StatePill(const QString &state, QWidget *parent = nullptr);

    QString state() const { return m_state; }

    static QColor color(const QString &state);
    static QString label(const QString &state);

private:
    QString m_state;
};

} // namespace tovrel

#pragma once

#include <QObject>

namespace tovrel {

class DesktopAnimations;

// The desktop's wish for less motion, shared by every animated control of
// the design system, as Qt shares its style hints: the application points it
// at the desktop's setting once; controls read it when made and follow it.
class Motion : public QObject {
    Q_OBJECT
public:
    static Motion &shared();

    bool reduced() const { return m_reduced; }
    void setReduced(bool reduced);
    // Takes the desktop's setting now and whenever it changes; none stops
    // following and keeps the current value.
    void follow(DesktopAnimations *source);

Q_SIGNALS:
    void reducedChanged(bool reduced);

private:
    bool m_reduced = false;
    QMetaObject::Connection m_watch;
};

} // namespace tovrel

#pragma once

#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;

namespace tovrel {

// The fleet counts at the top of the sidebar: ready, busy and down in the
// dotted display face. Faded while the counts are not the farm's now (its
// phone list could not be read, or it cannot be reached), keeping the last
// counts it was given.
class FleetReadout : public QWidget {
    Q_OBJECT
public:
    // How current the counts are: from the last poll; held from an earlier
    // one while the farm's phone list was not read but its job list was;
    // held while the farm cannot be reached.
    enum class Freshness { current, lastKnown, unreachable };

    explicit FleetReadout(QWidget *parent = nullptr);

    void set(int ready, int busy, int down, Freshness freshness);

    // "%02d": 0, 7 and 123 read 00, 07 and 123.
    static QString figureText(int value);
    static QString accessibleText(int ready, int busy, int down, Freshness freshness);

    QString figure(int index) const; // 0 ready, 1 busy, 2 down
    QColor figureColor(int index) const;
    qreal opacity() const;

private:
    QLabel *m_values[3];
    QGraphicsOpacityEffect *m_fade;
};

} // namespace tovrel

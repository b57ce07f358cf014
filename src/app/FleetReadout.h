#pragma once

#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;

namespace tovrel {

// The fleet counts at the top of the sidebar: ready, busy and down in the
// dotted display face. Faded while the farm is unreachable, keeping the last
// counts it was given.
class FleetReadout : public QWidget {
    Q_OBJECT
public:
    explicit FleetReadout(QWidget *parent = nullptr);

    void set(int ready, int busy, int down, bool connected);

    // "%02d": 0, 7 and 123 read 00, 07 and 123.
    static QString figureText(int value);
    static QString accessibleText(int ready, int busy, int down, bool connected);

    QString figure(int index) const; // 0 ready, 1 busy, 2 down
    QColor figureColor(int index) const;
    qreal opacity() const;

private:
    QLabel *m_values[3];
    QGraphicsOpacityEffect *m_fade;
};

} // namespace tovrel

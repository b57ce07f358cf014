#pragma once

#include <QGraphicsEffect>

namespace tovrel {

// Draws a widget without colour (saturation 0), as quarantined phones are
// shown.
class GrayscaleEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit GrayscaleEffect(QObject *parent = nullptr) : QGraphicsEffect(parent) {}

    // Puts the effect on `widget`, or takes it off.
    static void apply(QWidget *widget, bool grey);
    static bool isGrey(const QWidget *widget);

protected:
    void draw(QPainter *painter) override;
};

} // namespace tovrel

/*
 * Draws a fixed-size send button as either an arrow or a spinner; the spinner's own hidden flag is
 * the sole record of which.
 */
#include "agent/RunButton.h"

#include "design/Icons.h"
#include "design/Theme.h"
#include "publishing/SmallSpinner.h"

#include <QPainter>

namespace tovrel {

RunButton::RunButton(int side, QWidget *parent) : QAbstractButton(parent), m_side(side) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QStringLiteral("Send"));
    // Leaves 2 points around the arrow: a side of 22 gives a 26-point button, with the spinner at
    // 5, 5.
    setFixedSize(side + 4, side + 4);
    m_spinner = new SmallSpinner(16, Theme::ash, this);
    m_spinner->move((width() - 16) / 2, (height() - 16) / 2);
    m_spinner->hide();
}

void RunButton::setHeld(bool held) {
    m_spinner->setVisible(held);
    update();
}

// Asks for the explicit hide, not isVisible(), which would also be false while the window is not
// shown.
bool RunButton::isHeld() const { return !m_spinner->isHidden(); }

void RunButton::paintEvent(QPaintEvent *) {
    if (isHeld())
        return;
    QPainter p(this);
    const QColor tint = isEnabled() ? Theme::signal : Theme::faded(Theme::ash, 0.45);
    const QPixmap icon = Icons::pixmap(QStringLiteral(SYM("arrow.up.circle.fill")), tint, m_side, devicePixelRatioF());
    p.drawPixmap(QRectF(2, 2, m_side, m_side), icon, QRectF(icon.rect()));
}

} // namespace tovrel

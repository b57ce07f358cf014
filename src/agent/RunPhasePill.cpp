/*
 * Paints a run phase as a capsule sized to its content. The phase is the only state: name, symbol
 * and colour are looked up from it whenever the pill is measured or painted. Measuring and
 * painting share the same font and spacing constants, so a change to one has to suit the other.
 */
#include "agent/RunPhasePill.h"

#include "design/Icons.h"
#include "design/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace tovrel {

namespace {

constexpr qreal iconSize = 8;
constexpr qreal spacing = 4;
constexpr qreal padH = 7;
constexpr qreal padV = 2;

QFont textFont() { return Theme::sans(10, QFont::Medium); }

} // namespace

RunPhasePill::RunPhasePill(RunPhase phase, QWidget *parent) : QWidget(parent), m_phase(phase) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    describe();
}

void RunPhasePill::setPhase(RunPhase phase) {
    if (phase == m_phase)
        return;
    m_phase = phase;
    describe();
    // Phase names differ in width and the size policy is fixed, so the layout has to ask for the
    // size hint again.
    updateGeometry();
    update();
}

void RunPhasePill::describe() {
    const QString name = RunPhases::displayName(m_phase);
    setAccessibleName(QStringLiteral("run ") + name);
    setToolTip(QStringLiteral("Run phase: ") + name + QLatin1Char('.'));
}

QSize RunPhasePill::sizeHint() const {
    const QFontMetricsF fm(textFont());
    const qreal w = padH + iconSize + spacing + fm.horizontalAdvance(RunPhases::displayName(m_phase)) + padH;
    const qreal h = padV + std::max(fm.height(), iconSize) + padV;
    // toSize() rounds to the nearest whole number, so a width of 56.4 would become 56; the extra
    // point makes it 57, never less than the sum above.
    return QSizeF(w, h).toSize() + QSize(1, 0);
}

void RunPhasePill::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor tint = RunPhases::color(m_phase);
    const QRectF r = QRectF(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::faded(tint, 0.15));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);

    const qreal dpr = devicePixelRatioF();
    const QPixmap icon = Icons::pixmap(RunPhases::symbol(m_phase), tint, iconSize, dpr);
    const qreal iconY = (r.height() - iconSize) / 2;
    p.drawPixmap(QRectF(padH, iconY, iconSize, iconSize), icon, QRectF(icon.rect()));
    p.setFont(textFont());
    p.setPen(tint);
    // The text starts at 7 + 8 + 4 = 19, just past the icon, and may run into the right padding.
    const QRectF textRect(padH + iconSize + spacing, 0, r.width() - padH - iconSize - spacing, r.height());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, RunPhases::displayName(m_phase));
}

} // namespace tovrel

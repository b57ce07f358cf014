/*
 * Paints a label at the left edge and a track at the right; QAbstractButton keeps the checked
 * state, which picks the track's fill and the knob's side and colour. sizeHint and paintEvent
 * share labelWidth, so the label has the room it is drawn into.
 */
#include "design/SwitchToggle.h"

#include "design/Theme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tovrel {

SwitchToggle::SwitchToggle(const QString &label, bool on, QWidget *parent) : QAbstractButton(parent) {
    setText(label);
    setCheckable(true);
    // Only a checkable button takes this, so setCheckable comes first.
    setChecked(on);
    setAccessibleName(label);
    setFont(Theme::sans(11));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor SwitchToggle::trackColor(bool on) { return on ? Theme::accent : Theme::steel; }

// The label's exact advance, rounded up: the whole-pixel advance is rounded
// to the nearest pixel, and a label drawn into that many pixels loses the
// edge of its last letter.
int SwitchToggle::labelWidth() const {
    return text().isEmpty() ? 0 : int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text())));
}

QSize SwitchToggle::sizeHint() const {
    const int label = text().isEmpty() ? 0 : labelWidth() + labelGap;
    return {label + trackWidth + 2, std::max(fontMetrics().height(), trackHeight) + 2};
}

void SwitchToggle::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    if (!text().isEmpty()) {
        p.setFont(font());
        p.setPen(isEnabled() ? Theme::textPrimary : Theme::textSecondary);
        p.drawText(QRect(0, 0, labelWidth(), height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
    const QRectF track(width() - trackWidth - 1, (height() - trackHeight) / 2.0, trackWidth, trackHeight);
    const qreal r = trackHeight / 2.0;
    p.setPen(hasFocus() ? QPen(Theme::faded(Theme::textPrimary, 0.6), 1) : QPen(Theme::line, 1));
    p.setBrush(trackColor(on));
    // Half a pixel in, the 1 px outline stays within the track.
    p.drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), r - 0.5, r - 0.5);
    const qreal knob = trackHeight - 4;
    // With no label the widget is 28 px wide and the track spans 1 to 27: the 11 px knob starts at
    // 14 when on and at 3 when off, 2 px from the track's end.
    const qreal x = on ? track.right() - 2 - knob : track.left() + 2;
    p.setPen(Qt::NoPen);
    p.setBrush(on ? Theme::textPrimary : Theme::textSecondary);
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    // Drawn last, so it fades label, track and knob alike.
    if (!isEnabled())
        p.fillRect(rect(), Theme::faded(Theme::bgBase, 0.5));
}

} // namespace tovrel

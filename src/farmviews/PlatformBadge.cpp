/*
 * Draws an outlined capsule around one of two platform words. The choice is made once in the
 * constructor and then decides the word, the size asked for and the colours.
 */
#include "farmviews/PlatformBadge.h"

#include "design/Theme.h"

#include <QPainter>

namespace tovrel {

// The match is exact: no platform counts as "ios", and "Android" with a capital also ends up as
// iOS.
PlatformBadge::PlatformBadge(std::optional<QString> platform, std::optional<QString> stream, QWidget *parent)
    : QWidget(parent), m_android(platform.value_or(QStringLiteral("ios")) == QLatin1String("android")),
      m_stream(std::move(stream)) {
    setFont(Theme::mono(10, QFont::Medium));
    setToolTip(QStringLiteral("live stream + gestures"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString PlatformBadge::text() const {
    return m_android ? QStringLiteral("Android") : QStringLiteral("iOS");
}

QSize PlatformBadge::sizeHint() const {
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(text()) + 14, fm.height() + 4);
}

void PlatformBadge::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards on each side, so the one-pixel outline is not clipped at the widget's
    // edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(m_android ? Theme::fieldEdge : Theme::line, 1));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setPen(m_android ? Theme::bone : Theme::textSecondary);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace tovrel

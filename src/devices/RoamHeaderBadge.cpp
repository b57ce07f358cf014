/*
 * Draws a capsule-shaped button holding a dot, a symbol and one line of text. setRoam feeds in the
 * state, and the size hint, the elision test and the painting all work from the same text, font
 * and spacing constants, so a change to the layout has to reach all three. The dot is a child
 * widget that is placed again on each resize; the rest is painted here.
 */
#include "devices/RoamHeaderBadge.h"

#include "design/Icons.h"
#include "design/LiveDot.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "farm/RoamFormat.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextDocument>

#include <cmath>

namespace tovrel {

namespace {
constexpr int kPadX = 8;
constexpr int kPadY = 3;
constexpr int kSpacing = 5;
constexpr qreal kDot = 5;
constexpr qreal kSymbol = 10;
// A place name from the farm can be any length; the header has room for this much.
constexpr int kWidest = 240;

QFont textFont() { return Theme::mono(10, QFont::Medium); }
} // namespace

// The dot has to exist before the closing setRoam call, which colours it at once.
RoamHeaderBadge::RoamHeaderBadge(QWidget *parent)
    : QAbstractButton(parent), m_dot(new LiveDot(Theme::ash, kDot, false, this)) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setMaximumWidth(kWidest);
    setRoam(false, false, QString());
}

void RoamHeaderBadge::setRoam(bool active, bool pulsing, const QString &summary) {
    // One line, as the capsule is one line high: a place of many lines would
    // show only halves of its letters.
    const QString text = RoamFormat::oneLine(summary, RoamFormat::reasonCharacters);
    m_active = active;
    m_dot->setColor(active ? Theme::phosphor : Theme::ash);
    // A pulse needs both flags: an inactive badge keeps a still dot even when pulsing is passed as
    // true.
    m_dot->setPulsing(active && pulsing);
    if (text != this->text()) {
        setText(text);
        setAccessibleName(text);
        // Tooltips read markup: the farm's words go in as plain text.
        setToolTip(text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
        // Only the text can alter the size hint, so the layout is told just when it changes; a new
        // colour needs no more than the repaint below.
        updateGeometry();
    }
    update();
}

QString RoamHeaderBadge::symbol() const {
    return m_active ? QStringLiteral(SYM("location.north.line.fill")) : QStringLiteral(SYM("location"));
}

QColor RoamHeaderBadge::textColor() const { return m_active ? Theme::bone : Theme::ash; }

QColor RoamHeaderBadge::fill() const { return m_active ? Theme::faded(Theme::phosphor, 0.14) : Theme::panel2; }

QColor RoamHeaderBadge::edge() const { return m_active ? Theme::faded(Theme::phosphor, 0.45) : Theme::line; }

// Text 100.2 wide gives 5 + 5 + 10 + 5 + 100.2 = 125.2, rounded up to 126 so the text is not cut,
// then 16 of padding: 142. The hint itself is not capped; the widget's maximum width does that.
QSize RoamHeaderBadge::sizeHint() const {
    const QFontMetricsF fm(textFont());
    const qreal content = kDot + kSpacing + kSymbol + kSpacing + fm.horizontalAdvance(text());
    const int w = int(std::ceil(content)) + 2 * kPadX;
    const int h = int(std::ceil(std::max(fm.height(), kSymbol))) + 2 * kPadY;
    return {w, h};
}

qreal RoamHeaderBadge::textLeft() { return kPadX + kDot + kSpacing + kSymbol + kSpacing; }

bool RoamHeaderBadge::isElided() const {
    // Until a size has been set, width() is only Qt's placeholder, so the size the badge would ask
    // for stands in for it. At the full 240 the text has 240 - 8 - 33 = 199 to fit in.
    const int outer = testAttribute(Qt::WA_Resized) ? width() : minimumSizeHint().width();
    return QFontMetricsF(textFont()).horizontalAdvance(text()) > outer - kPadX - textLeft();
}

void RoamHeaderBadge::resizeEvent(QResizeEvent *event) {
    QAbstractButton::resizeEvent(event);
    placeDot();
}

void RoamHeaderBadge::placeDot() {
    // The dot takes its own size first, because the centring on the next line reads its height.
    m_dot->adjustSize();
    m_dot->move(kPadX, (height() - m_dot->height()) / 2);
}

void RoamHeaderBadge::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the one-pixel outline wholly inside the widget and sharp on its
    // straight edges.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = r.height() / 2;
    p.setPen(QPen(edge(), 1));
    p.setBrush(fill());
    p.drawRoundedRect(r, radius, radius);

    const qreal symbolX = kPadX + kDot + kSpacing;
    const QColor tone = m_active ? Theme::phosphor : Theme::ash;
    p.drawPixmap(QPointF(symbolX, (height() - kSymbol) / 2),
                 Icons::pixmap(symbol(), tone, kSymbol, devicePixelRatioF()));
    const qreal textX = textLeft();
    // This width is the same sum that isElided() compares with, which keeps the reported elision
    // in step with what is drawn.
    const QRectF textRect(textX, 0, width() - kPadX - textX, height());
    p.setFont(textFont());
    p.setPen(textColor());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
               TextLabel::elided(text(), textFont(), textRect.width()));
}

} // namespace tovrel

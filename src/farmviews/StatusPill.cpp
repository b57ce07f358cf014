/*
 * Shows a state word in a capsule tinted by that state. setStatus() is the one place that changes
 * the look: it derives colour, symbol, dot and text from the word, and paintEvent() only draws the
 * capsule behind the child widgets from the stored colour. The dot and the symbol take turns in
 * the same row, so exactly one of them is meant to be visible.
 */
#include "farmviews/StatusPill.h"

#include "core/ShownText.h"
#include "design/Icons.h"
#include "design/LiveDot.h"
#include "design/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace tovrel {

StatusPill::StatusPill(const QString &status, QWidget *parent)
    : QWidget(parent), m_dot(new LiveDot(Theme::textSecondary, 6, false, this)), m_mark(new QLabel(this)),
      m_text(new QLabel(this)) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 3, 8, 3);
    row->setSpacing(5);
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    row->addWidget(m_mark, 0, Qt::AlignVCenter);
    row->addWidget(m_text, 0, Qt::AlignVCenter);
    m_text->setFont(Theme::mono(10, QFont::Medium));
    m_text->setTextFormat(Qt::PlainText);
    // An empty word still keeps the pill's height.
    m_text->setMinimumHeight(QFontMetrics(m_text->font()).height());
    m_mark->setAccessibleName(QString());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // An empty first status would otherwise equal the default member, and setStatus() would return
    // before choosing a colour or hiding the dot or the mark.
    m_status = QStringLiteral("\x01"); // differs from every state, so the first set draws
    setStatus(status);
}

bool StatusPill::showsDot() const {
    return m_status == QLatin1String("busy") || m_status == QLatin1String("ready");
}

bool StatusPill::dotPulses() const { return m_status == QLatin1String("busy"); }

QString StatusPill::text() const { return m_text->text(); }

void StatusPill::setStatus(const QString &status) {
    if (status == m_status)
        return;
    // Stored before the rest, because showsDot() and dotPulses() read the member and not the
    // argument.
    m_status = status;
    m_color = Theme::statusColor(status);
    m_symbol = showsDot() ? QString() : Theme::statusSymbol(status);
    m_dot->setVisible(showsDot());
    m_dot->setColor(m_color);
    m_dot->setPulsing(dotPulses());
    m_mark->setVisible(!showsDot());
    if (!showsDot()) {
        const qreal dpr = devicePixelRatioF();
        QPixmap glyph = Icons::pixmap(m_symbol, m_color, 8, dpr);
        m_mark->setPixmap(glyph);
        m_mark->setFixedSize(8, 8);
    }
    // A status is a word of the farm's; one of any length would widen the
    // pill and its row.
    m_text->setText(ShownText::oneLine(status, 32));
    // The word takes the same colour as the dot or symbol; status() still returns it uncut.
    QPalette pal = m_text->palette();
    pal.setColor(QPalette::WindowText, m_color);
    m_text->setPalette(pal);
    m_text->setVisible(!status.isEmpty());
    // A new word can change the width, while a new colour may leave the size as it was, so the
    // repaint is asked for separately.
    adjustSize();
    update();
}

void StatusPill::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the height gives fully round ends at any width.
    const qreal radius = r.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::faded(m_color, 0.09));
    p.drawRoundedRect(r, radius, radius);
    p.setPen(QPen(Theme::faded(m_color, 0.28), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, radius, radius);
}

} // namespace tovrel

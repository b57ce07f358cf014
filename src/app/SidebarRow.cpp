/*
 * Paints one selectable sidebar row by hand: background, icon, badge, title and selection mark, in
 * that order. The setters and hover events store state and ask for a repaint, and paintEvent
 * derives colours and positions from that state. A click does not select the row; its owner has to
 * call setSelected.
 */
#include "app/SidebarRow.h"

#include "design/Icons.h"
#include "design/Theme.h"

#include <QAccessible>
#include <QPainter>
#include <QPainterPath>

namespace tovrel {

namespace {
constexpr int kHeight = 32;
constexpr int kPadH = 10;
constexpr int kIconFrame = 18;
constexpr int kGap = 10;
} // namespace

SidebarRow::SidebarRow(AppSection section, QWidget *parent) : QAbstractButton(parent), m_section(section) {
    setText(AppSections::rawValue(section));
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Selection lives in m_selected, apart from the button's own checked state.
    setCheckable(false);
}

void SidebarRow::setSelected(bool selected) {
    if (selected == m_selected)
        return;
    m_selected = selected;
    // Carries the selected trait for assistive technology.
    setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    update();
}

void SidebarRow::setBadge(std::optional<Badge> badge) {
    m_badge = badge;
    update();
}

QSize SidebarRow::sizeHint() const {
    // The width is only a hint, as the row expands; the height is fixed, and paintEvent centres on
    // the same constant.
    return {200, kHeight};
}

void SidebarRow::enterEvent(QEnterEvent *event) {
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SidebarRow::leaveEvent(QEvent *event) {
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SidebarRow::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());

    QColor back = Qt::transparent;
    if (m_selected)
        back = Theme::steel;
    else if (m_hovering)
        back = Theme::faded(Theme::bone, 0.04);
    // A row neither selected nor hovered stays transparent and skips the fill.
    if (back.alpha() > 0) {
        QPainterPath path;
        path.addRoundedRect(r, 10, 10);
        p.fillPath(path, back);
    }

    const qreal dpr = devicePixelRatioF();
    const QColor iconColor = m_selected ? Theme::signal : Theme::ash;
    const QPixmap icon = Icons::pixmap(AppSections::symbol(m_section), iconColor, 13, dpr);
    // Centres the 13-wide icon in its frame: 10 + (18 - 13) / 2 = 12.5.
    const qreal iconX = kPadH + (kIconFrame - 13) / 2.0;
    p.drawPixmap(QPointF(iconX, (kHeight - 13) / 2.0), icon);

    // Right limit of the title, moved left when a badge is drawn. In a row 200 wide it starts at
    // 190; a number 6 wide makes a capsule 18 wide from 172, and the title then ends at 168.
    qreal right = r.width() - kPadH;
    if (m_badge && m_badge->count >= 1) {
        const QFont f = Theme::mono(10, QFont::DemiBold);
        const QString n = QString::number(m_badge->count);
        const QFontMetricsF fm(f);
        const QRectF capsule(right - (fm.horizontalAdvance(n) + 12), (kHeight - (fm.height() + 2)) / 2.0,
                             fm.horizontalAdvance(n) + 12, fm.height() + 2);
        QPainterPath cap;
        cap.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        p.fillPath(cap, Theme::faded(m_badge->color, 0.14));
        p.setPen(QPen(Theme::faded(m_badge->color, 0.3), 1));
        // Inset by half the pen's width, so the outline stays inside the filled capsule.
        const QRectF inner = capsule.adjusted(0.5, 0.5, -0.5, -0.5);
        p.drawRoundedRect(inner, inner.height() / 2, inner.height() / 2);
        p.setFont(f);
        p.setPen(m_badge->color);
        p.drawText(capsule, Qt::AlignCenter, n);
        right = capsule.left() - 4;
    }

    const qreal textX = kPadH + kIconFrame + kGap;
    p.setFont(Theme::sans(13, m_selected ? QFont::Medium : QFont::Normal));
    p.setPen(m_selected ? Theme::bone : Theme::faded(Theme::bone, 0.82));
    // The title starts at 38; in a row too narrow for it the width stops at 0 instead of going
    // negative.
    p.drawText(QRectF(textX, 0, std::max<qreal>(0, right - textX), kHeight), Qt::AlignVCenter | Qt::AlignLeft, text());

    if (m_selected) {
        QPainterPath mark;
        const QRectF m(0, (kHeight - 16) / 2.0, 2.5, 16);
        mark.addRoundedRect(m, 1.25, 1.25);
        p.fillPath(mark, Theme::signal);
    }
}

} // namespace tovrel

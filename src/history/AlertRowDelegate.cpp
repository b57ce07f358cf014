/*
 * Measures and draws alert rows whose height depends on how the message wraps. sizeHint() and
 * paint() must agree: both take the column from textColumn(), the same fonts and flags, and the
 * message cut by ShownText::capped(). If one of them changes alone, text is clipped or overlaps
 * the next row.
 */
#include "history/AlertRowDelegate.h"

#include "core/ShownText.h"
#include "design/Fmt.h"
#include "design/Icons.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "history/AlertsModel.h"
#include "history/LevelColor.h"

#include <QAbstractItemView>
#include <QPainter>

namespace tovrel {

namespace {

constexpr int kAlertPadH = 12, kAlertPadV = 8, kAlertSpacing = 10, kIcon = 18, kLineGap = 2, kDetailGap = 6;
// TextWrapAnywhere permits a break inside a word, so a long unbroken string can't run past the
// column.
constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextWrapAnywhere;

QFont messageFont() { return Theme::sans(12); }
QFont detailFont() { return Theme::mono(11); }

const Alert *alertAt(const QModelIndex &index) {
    const auto *model = qobject_cast<const AlertsModel *>(index.model());
    if (!model || index.row() < 0 || index.row() >= model->rowCount())
        return nullptr;
    return &model->at(index.row());
}

// Leaves out the icon's column on the left and the hairline's pixel at the bottom. A row 400 wide
// starting at 0 gives text from 40, 348 wide.
QRect textColumn(const QRect &row) {
    return row.adjusted(kAlertPadH + kIcon + kAlertSpacing, kAlertPadV, -kAlertPadH, -kAlertPadV - 1);
}

} // namespace

AlertRowDelegate::AlertRowDelegate(QAbstractItemView *view) : QStyledItemDelegate(view), m_view(view) {}

QSize AlertRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const Alert *alert = alertAt(index);
    // Wrapping depends on the width, so the viewport's real width is preferred to the option's
    // rectangle.
    const int width = m_view ? m_view->viewport()->width() : option.rect.width();
    if (!alert)
        return {width, 0};
    // The 10000 is only room to measure in; the height used is that of the wrapped text.
    const QRect column = textColumn(QRect(0, 0, width, 10000));
    // The message names a phone or carries the portal's words: cut as it is
    // painted, so the row is as tall as what it shows.
    const int message =
        QFontMetrics(messageFont()).boundingRect(column, kTextFlags, ShownText::capped(alert->message)).height();
    const int detail = QFontMetrics(detailFont()).height();
    // A message of 30 and a detail line of 14 make 46 with the gap, more than the icon, so the row
    // is 8 + 46 + 8 + 1 = 63.
    return {width, kAlertPadV + std::max(kIcon, message + kLineGap + detail) + kAlertPadV + 1};
}

void AlertRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const Alert *alert = alertAt(index);
    if (!alert)
        return;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect;
    const QColor tint = LevelColor::of(alert->level);
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    const int glyph = 14;
    const QPoint iconAt(row.left() + kAlertPadH + (kIcon - glyph) / 2, row.top() + kAlertPadV + 1);
    p->drawPixmap(iconAt, Icons::pixmap(Theme::statusSymbol(alert->level), tint, glyph, dpr));

    const QRect column = textColumn(row);
    p->setPen(Theme::textPrimary);
    p->setFont(messageFont());
    // Receives the bounds of the text as drawn, which puts the detail line right below the last
    // wrapped line.
    QRect used;
    p->drawText(column, kTextFlags, ShownText::capped(alert->message), &used);

    const QFontMetrics df(detailFont());
    const int y = column.top() + used.height() + kLineGap;
    p->setPen(Theme::textSecondary);
    p->setFont(detailFont());
    const QString sourceLine = ShownText::oneLine(alert->source);
    // The source may take at most half the column, so a long one can't squeeze out the time. In a
    // column of 348, a source measuring 100 gets 102, and one measuring 300 is elided to 174.
    const int sourceWidth = std::min(df.horizontalAdvance(sourceLine) + 2, column.width() / 2);
    const QRect source(column.left(), y, sourceWidth, df.height());
    p->drawText(source, Qt::AlignLeft | Qt::AlignVCenter,
                TextLabel::elided(sourceLine, detailFont(), sourceWidth, Qt::ElideMiddle));
    // QRect::right() is the last pixel inside, hence the + 1. With the column ending at 387 and
    // the source at 141, the stamp starts at 148 and is 240 wide.
    const QRect stamp(source.right() + 1 + kDetailGap, y, column.right() - source.right() - kDetailGap, df.height());
    p->drawText(stamp, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("\u00B7 ") + Fmt::stamp(alert->ts));

    p->setPen(QPen(Theme::hairline, 1));
    // The row is an integer rectangle, so half a pixel past bottom() is the centre of its last
    // pixel line, the one sizeHint() adds.
    p->drawLine(QPointF(row.left(), row.bottom() + 0.5), QPointF(row.right() + 1, row.bottom() + 0.5));
    p->restore();
}

} // namespace tovrel

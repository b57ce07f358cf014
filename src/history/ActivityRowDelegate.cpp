/*
 * Draws one job per row and answers tooltip requests for its retry badge. Both paint() and
 * helpEvent() first resolve the index through jobAt(), then ask layout() for the rectangles, so
 * the area that reacts to the pointer is the area that was drawn. layout() and rowHeight() measure
 * with the same font helpers that paint() draws with. A change to a font, padding or column width
 * therefore has to go through these shared helpers and constants, or measured and drawn geometry
 * drift apart.
 */
#include "history/ActivityRowDelegate.h"

#include "design/Icons.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "history/ActivityModel.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace tovrel {

namespace {

constexpr qreal kPadH = 12, kPadV = 6, kSpacing = 10;
constexpr qreal kPillFrame = 120, kDeviceWidth = 90, kDurationWidth = 70;
constexpr qreal kGlyph = 8;

QFont pillFont() { return Theme::sans(10, QFont::Medium); }
QFont suiteFont() { return Theme::sans(12); }
QFont monoFont() { return Theme::mono(11); }
QFont badgeFont() { return Theme::mono(10); }

// Returns null unless the index belongs directly to an ActivityModel, so putting a proxy model in
// between would leave the rows blank. The pointer refers to the model's own row; use it within the
// current call and don't keep it.
const JobInfo *jobAt(const QModelIndex &index) {
    const auto *model = qobject_cast<const ActivityModel *>(index.model());
    if (!model || index.row() < 0 || index.row() >= model->rowCount())
        return nullptr;
    return &model->at(index.row());
}

} // namespace

// Takes the taller of the pill and the text line, then adds the padding. With a pill of 19 and
// text of 15 the row is 19 + 12 + 1 = 32. The badge is not part of the maximum, so a much larger
// badgeFont() would have to be weighed here too.
int ActivityRowDelegate::rowHeight() {
    const int pill = QFontMetrics(pillFont()).height() + 6;
    const int text = std::max(QFontMetrics(suiteFont()).height(), QFontMetrics(monoFont()).height());
    return int(std::max(pill, text) + 2 * kPadV) + 1; // + the hairline
}

ActivityRowDelegate::Layout ActivityRowDelegate::layout(const QRectF &row, const JobInfo &job) {
    Layout l;
    // The extra 1 at the bottom mirrors the one in rowHeight(), which leaves an inner height of
    // exactly the taller of pill and text.
    const QRectF inner = row.adjusted(kPadH, kPadV, -kPadH, -kPadV - 1);
    const qreal midY = inner.center().y();

    const QFontMetricsF pf(pillFont());
    // Left padding, glyph, gap, words and right padding: 26 plus the words, capped at the frame.
    // Words wider than 94 hit the cap and are elided in paint().
    const qreal pillW = std::min(kPillFrame, 7 + kGlyph + 4 + pf.horizontalAdvance(ActivityRow::outcomeWords(job.status)) + 7);
    const qreal pillH = pf.height() + 6;
    l.pill = QRectF(inner.left(), midY - pillH / 2, pillW, pillH);

    // The columns are placed from the right edge inwards, and the suite gets what remains. In a
    // row 600 wide without a badge, the duration spans 518 to 588, the device 418 to 508 and the
    // suite 142 to 408. A badge pushes the device left by its own width plus the spacing.
    qreal right = inner.right();
    l.duration = QRectF(right - kDurationWidth, inner.top(), kDurationWidth, inner.height());
    right = l.duration.left() - kSpacing;
    if (ActivityRow::showsRetryBadge(job)) {
        const QFontMetricsF bf(badgeFont());
        const qreal w = 6 + kGlyph + 3 + bf.horizontalAdvance(ActivityRow::retryBadgeText(job)) + 6;
        const qreal h = bf.height() + 4;
        l.badge = QRectF(right - w, midY - h / 2, w, h);
        right = l.badge.left() - kSpacing;
    }
    l.device = QRectF(right - kDeviceWidth, inner.top(), kDeviceWidth, inner.height());
    right = l.device.left() - kSpacing;
    // Measured from the full pill frame, not the pill's actual width, so suites line up down the
    // list whatever the outcome says.
    const qreal suiteLeft = inner.left() + kPillFrame + kSpacing;
    l.suite = QRectF(suiteLeft, inner.top(), std::max<qreal>(0, right - suiteLeft), inner.height());
    return l;
}

QSize ActivityRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const {
    return {option.rect.width(), rowHeight()};
}

void ActivityRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const JobInfo *job = jobAt(index);
    if (!job)
        return;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRectF row = option.rect;
    // Jobs in flight get no hover tint.
    const bool finished = !ActivityRow::inFlight(job->status);
    if (finished && (option.state & QStyle::State_MouseOver))
        p->fillRect(row, Theme::faded(Theme::steel, 0.45));
    if (option.state & QStyle::State_HasFocus && option.state & QStyle::State_Selected)
        p->fillRect(row, Theme::faded(Theme::steel, 0.7));

    const Layout l = layout(row, *job);
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;

    // Outcome pill.
    const QColor status = Theme::statusColor(job->status);
    p->setPen(Qt::NoPen);
    p->setBrush(Theme::faded(status, 0.15));
    p->drawRoundedRect(l.pill, l.pill.height() / 2, l.pill.height() / 2);
    const QRectF glyph(l.pill.left() + 7, l.pill.center().y() - kGlyph / 2, kGlyph, kGlyph);
    p->drawPixmap(glyph.topLeft(), Icons::pixmap(Theme::statusSymbol(job->status), status, kGlyph, dpr));
    p->setPen(status);
    p->setFont(pillFont());
    // Repeats the paddings summed in layout(), so an uncapped pill leaves exactly the measured
    // width of its words. Change the two together.
    const QRectF words(glyph.right() + 4, l.pill.top(), l.pill.right() - 7 - glyph.right() - 4, l.pill.height());
    p->drawText(words, Qt::AlignVCenter | Qt::AlignLeft,
                TextLabel::elided(ActivityRow::outcomeWords(job->status), pillFont(), words.width()));

    // Suite.
    p->setPen(Theme::textPrimary);
    p->setFont(suiteFont());
    p->drawText(l.suite, Qt::AlignVCenter | Qt::AlignLeft,
                TextLabel::elided(job->suite, suiteFont(), l.suite.width()));

    // Device, shortened in the middle so both ends of a long key stay readable.
    p->setPen(Theme::textSecondary);
    p->setFont(monoFont());
    p->drawText(l.device, Qt::AlignVCenter | Qt::AlignLeft,
                TextLabel::elided(ActivityRow::deviceText(*job), monoFont(), l.device.width(), Qt::ElideMiddle));

    // Retry badge.
    if (!l.badge.isEmpty()) {
        p->setPen(Qt::NoPen);
        p->setBrush(Theme::bgCard);
        p->drawRoundedRect(l.badge, l.badge.height() / 2, l.badge.height() / 2);
        const QRectF g(l.badge.left() + 6, l.badge.center().y() - kGlyph / 2, kGlyph, kGlyph);
        p->drawPixmap(g.topLeft(), Icons::pixmap(QStringLiteral(SYM("arrow.triangle.2.circlepath")), Theme::textSecondary, kGlyph, dpr));
        p->setPen(Theme::textSecondary);
        p->setFont(badgeFont());
        p->drawText(QRectF(g.right() + 3, l.badge.top(), l.badge.right() - g.right() - 3, l.badge.height()),
                    Qt::AlignVCenter | Qt::AlignLeft, ActivityRow::retryBadgeText(*job));
    }

    // Duration.
    p->setPen(Theme::textSecondary);
    p->setFont(monoFont());
    p->drawText(l.duration, Qt::AlignVCenter | Qt::AlignRight,
                TextLabel::elided(ActivityRow::durationText(*job), monoFont(), l.duration.width(), Qt::ElideMiddle));

    // The divider under the row.
    p->setPen(QPen(Theme::hairline, 1));
    p->drawLine(QPointF(row.left(), row.bottom() + 0.5), QPointF(row.right() + 1, row.bottom() + 0.5));
    p->restore();
}

bool ActivityRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) {
    const JobInfo *job = jobAt(index);
    if (job && event->type() == QEvent::ToolTip) {
        // Recomputed from the same row rectangle that paint() receives, since no geometry is
        // stored between calls.
        const Layout l = layout(option.rect, *job);
        if (!l.badge.isEmpty() && l.badge.contains(event->pos())) {
            QToolTip::showText(event->globalPos(), ActivityRow::retryBadgeHelp(*job), view, l.badge.toAlignedRect());
            return true;
        }
        // Elsewhere on a job's row, a tip still showing is taken down. Returning true keeps the
        // base class from handling the request as well.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace tovrel

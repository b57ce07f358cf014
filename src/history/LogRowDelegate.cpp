/*
 * Measures and draws the rows of a LogsModel. sizeHint() and paint() both go through lineAt(),
 * columns() and columnRects(), with one font and one set of text flags, so the text wraps in
 * drawing as it did in measuring. A change to the layout belongs in these shared helpers, or rows
 * would cut their text or leave gaps.
 */
#include "history/LogRowDelegate.h"

#include "core/ShownText.h"
#include "design/Fmt.h"
#include "design/Theme.h"
#include "history/LevelColor.h"
#include "history/LogsModel.h"

#include <QAbstractItemView>
#include <QPainter>

namespace tovrel {

namespace {

constexpr int kLogTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextWrapAnywhere;
constexpr int kLogPadV = 1;

QFont rowFont() { return Theme::mono(11); }

// Null for a row out of range or a model that is not itself a LogsModel, a proxy included, so
// callers check it. The pointer leads into the model's visible list and must not be kept past its
// next reset.
const LogLine *lineAt(const QModelIndex &index) {
    const auto *model = qobject_cast<const LogsModel *>(index.model());
    if (!model || index.row() < 0 || index.row() >= model->visible().size())
        return nullptr;
    return &model->visible().at(index.row());
}

// The four column rectangles of a row `width` wide, from `top`, `height` tall.
QList<QRect> columnRects(int left, int width, int top, int height) {
    const int x0 = left + LogRowDelegate::padH;
    const int x1 = x0 + LogRowDelegate::timeWidth + LogRowDelegate::spacing;
    const int x2 = x1 + LogRowDelegate::deviceWidth + LogRowDelegate::spacing;
    const int x3 = x2 + LogRowDelegate::levelWidth + LogRowDelegate::spacing;
    // The event column takes what is left: at width 400 it starts at 206 and ends at 390, so 184
    // pixels. At width 200 nothing is left, and the floor of 20 keeps a rectangle to wrap in,
    // though it runs past the row's edge.
    const int right = left + width - LogRowDelegate::padH;
    return {QRect(x0, top, LogRowDelegate::timeWidth, height), QRect(x1, top, LogRowDelegate::deviceWidth, height),
            QRect(x2, top, LogRowDelegate::levelWidth, height), QRect(x3, top, std::max(20, right - x3), height)};
}

} // namespace

LogRowDelegate::LogRowDelegate(QAbstractItemView *view) : QStyledItemDelegate(view), m_view(view) {}

QStringList LogRowDelegate::columns(const LogLine &line) {
    // Wrapped anywhere in their columns: each is cut first, so no line of the
    // daemon's makes a row taller than a screen (a device or a level is a
    // name or a word; an event may be a sentence of a few lines).
    return {Fmt::clock(line.ts), ShownText::capped(line.device, 80, 2), ShownText::capped(line.level.toUpper(), 16, 1),
            LogsModel::eventText(line, true)};
}

QSize LogRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const int width = m_view ? m_view->viewport()->width() : option.rect.width();
    const LogLine *line = lineAt(index);
    if (!line)
        return {width, 0};
    const QFontMetrics fm(rowFont());
    const QStringList texts = columns(*line);
    // The great height is only room to measure in, so the column widths alone decide the wrapping.
    const QList<QRect> rects = columnRects(0, width, 0, 100000);
    int height = fm.height();
    for (int i = 0; i < texts.size(); ++i)
        height = std::max(height, fm.boundingRect(rects.at(i), kLogTextFlags, texts.at(i)).height());
    // The tallest column sets the row, at least one text line high: 42 pixels of text make a row
    // of 44, and paint() takes the same padding off again.
    return {width, height + 2 * kLogPadV};
}

void LogRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const LogLine *line = lineAt(index);
    if (!line)
        return;
    p->save();
    const QRect row = option.rect;
    if (option.state & QStyle::State_Selected)
        p->fillRect(row, Theme::faded(Theme::accent, 0.18));
    p->setFont(rowFont());
    const QStringList texts = columns(*line);
    const QList<QRect> rects =
        columnRects(row.left(), row.width(), row.top() + kLogPadV, row.height() - 2 * kLogPadV);
    // In the order of columns(), one colour for each text; a new column needs an entry here and a
    // rectangle too.
    const QColor colors[] = {Theme::textSecondary, Theme::textSecondary, LevelColor::of(line->level), Theme::textPrimary};
    for (int i = 0; i < texts.size(); ++i) {
        p->setPen(colors[i]);
        p->drawText(rects.at(i), kLogTextFlags, texts.at(i));
    }
    p->restore();
}

} // namespace tovrel

#pragma once

// What makes a shown window unreadable: a label or button that is given less
// room than its text needs, or cut off by the edge of the widget it sits in
// or by a view further out; a widget that cuts its own text while it has all
// the room it asks for; a column that one text made wider than its view; and
// two sibling widgets drawn over each other. Text that is cut on purpose ends
// in an ellipsis and carries its whole wording in its tooltip: a label is
// never narrower than the text it shows. Widgets that cut their text say
// whether they do now with the property "elided". Widgets placed over others
// on purpose say so with the dynamic property "overlay" set to true.
#include "design/ButtonStyles.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRubberBand>
#include <QScrollArea>
#include <QSizeGrip>
#include <QSplitterHandle>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTextDocument>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <optional>

namespace tovrel::test::LayoutCheck {

// Rounding of fractional text metrics: a pixel either way is not a cut.
inline constexpr int slack = 1;

// Class#objectName from the window down to `w`.
inline QString pathOf(const QWidget *w) {
    QStringList parts;
    for (const QWidget *p = w; p; p = p->isWindow() ? nullptr : p->parentWidget()) {
        QString part = QString::fromLatin1(p->metaObject()->className());
        if (!p->objectName().isEmpty())
            part += QLatin1Char('#') + p->objectName();
        parts.prepend(part);
    }
    return parts.join(QLatin1Char('/'));
}

inline QString windowOf(const QWidget *w) {
    const QWidget *top = w->window();
    const QString title = top->windowTitle();
    return QString::fromLatin1(top->metaObject()->className()) +
           (title.isEmpty() ? QString() : QStringLiteral(" \"") + title + QLatin1Char('"'));
}

inline QString rectText(const QRect &r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

inline QString describe(const QWidget *w, const QString &what, const QString &text = {}) {
    const QRect inWindow(w->mapTo(w->window(), QPoint(0, 0)), w->size());
    QString line = windowOf(w) + QStringLiteral(": ") + pathOf(w) + QStringLiteral(" at ") + rectText(inWindow) +
                   QStringLiteral(": ") + what;
    if (!text.isEmpty())
        line += QStringLiteral(" \"") + text.left(120) + QLatin1Char('"');
    return line;
}

// The text a label or button shows, or none for one without text.
inline std::optional<QString> shownText(const QWidget *w) {
    if (const auto *label = qobject_cast<const QLabel *>(w)) {
        if (label->text().isEmpty() || !label->pixmap().isNull())
            return std::nullopt;
        return label->text();
    }
    if (const auto *button = qobject_cast<const QAbstractButton *>(w)) {
        if (button->text().isEmpty())
            return std::nullopt;
        return button->text();
    }
    return std::nullopt;
}

inline bool isRich(const QLabel *label) {
    return label->textFormat() == Qt::RichText ||
           (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
}

inline QString plainOf(const QLabel *label) {
    if (!isRich(label))
        return label->text();
    QTextDocument doc;
    doc.setHtml(label->text());
    return doc.toPlainText();
}

// Whether the tooltip holds `text` whole: the rule for text cut on purpose.
inline bool tooltipHolds(const QWidget *w, const QString &text) {
    const QString tip = w->toolTip();
    if (tip.isEmpty())
        return false;
    QString plainTip = tip;
    if (Qt::mightBeRichText(tip)) {
        QTextDocument doc;
        doc.setHtml(tip);
        plainTip = doc.toPlainText();
    }
    const QString wanted = QString(text).remove(QLatin1Char('&'));
    return plainTip.contains(text) || plainTip.contains(wanted);
}

// The width a push button's text and icon need in the application's style.
// Pill buttons are sized exactly by their size hint; others need the style's
// margins around the text and icon, or their size hint where that is less
// (a borderless button draws no margins), but never the style's 80-point
// floor for short words.
inline int pushButtonNeed(const QPushButton *b) {
    if (ButtonStyles::kindOf(b) != ButtonStyles::Kind::None)
        return b->sizeHint().width();
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    const QFontMetrics fm = b->fontMetrics();
    int w = fm.size(Qt::TextShowMnemonic, b->text()).width();
    if (!b->icon().isNull())
        w += b->iconSize().width() + 4;
    const QStyle *s = b->style();
    return std::min(b->sizeHint().width(), w + 2 * s->pixelMetric(QStyle::PM_ButtonMargin, &opt, b) +
                                               2 * s->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, b));
}

// The first fault of one label or button, if any: less width (for a
// word-wrapped label, less height) than its text needs without a tooltip
// that holds the text, or a rectangle cut by its parent's edge.
inline std::optional<QString> textFault(const QWidget *w) {
    const std::optional<QString> text = shownText(w);
    if (!text)
        return std::nullopt;
    const QString plain = [&] {
        if (const auto *label = qobject_cast<const QLabel *>(w))
            return plainOf(label);
        return *text;
    }();
    if (const QWidget *parent = w->parentWidget(); parent && !w->isWindow()) {
        const QRect inside = parent->rect().adjusted(-slack, -slack, slack, slack);
        if (!inside.contains(w->geometry()))
            return describe(w, QStringLiteral("cut by its parent's edge (parent ") + rectText(parent->rect()) +
                                   QLatin1Char(')'),
                            plain);
    }
    int need = 0;
    int have = 0;
    QString dimension = QStringLiteral("wide");
    if (const auto *label = qobject_cast<const QLabel *>(w)) {
        if (label->wordWrap()) {
            // A word longer than the line is not broken: it runs past the
            // label's edge, cut mid-letter.
            const int word = label->QLabel::minimumSizeHint().width();
            if (label->width() + slack < word)
                return describe(w, QStringLiteral("%1 px wide, a word of its text needs %2").arg(label->width()).arg(word),
                                plain);
            need = label->heightForWidth(label->width());
            have = label->height();
            dimension = QStringLiteral("high");
        } else {
            // The label's own measure of its text, whatever a subclass says.
            need = label->QLabel::minimumSizeHint().width();
            have = label->width();
        }
    } else if (const auto *push = qobject_cast<const QPushButton *>(w)) {
        need = pushButtonNeed(push);
        have = push->width();
    } else if (const auto *button = qobject_cast<const QAbstractButton *>(w)) {
        // A button that paints itself: its padding is its own, its text and
        // icon are not to be cut.
        need = button->fontMetrics().horizontalAdvance(QString(plain).remove(QLatin1Char('&')));
        if (!button->icon().isNull())
            need += button->iconSize().width();
        have = button->width();
    }
    if (have + slack >= need)
        return std::nullopt;
    // A label draws what it holds and clips the rest mid-letter: a tooltip
    // excuses only a button that ends its own text in an ellipsis.
    if (!qobject_cast<const QLabel *>(w) && tooltipHolds(w, plain))
        return std::nullopt;
    return describe(w, QStringLiteral("%1 px %2, its text needs %3").arg(have).arg(dimension).arg(need), plain);
}

// The width the text of a one-line label or a button takes inside it, and
// where: the part of the widget that must be seen for the text to be whole.
inline std::optional<std::pair<int, int>> textSpan(const QWidget *w) {
    int need = 0;
    Qt::Alignment align = Qt::AlignHCenter;
    if (const auto *label = qobject_cast<const QLabel *>(w)) {
        if (label->wordWrap() || !shownText(w))
            return std::nullopt;
        need = label->QLabel::minimumSizeHint().width();
        align = label->alignment();
    } else if (const auto *push = qobject_cast<const QPushButton *>(w)) {
        if (!shownText(w))
            return std::nullopt;
        need = pushButtonNeed(push);
    } else {
        return std::nullopt;
    }
    need = std::min(need, w->width());
    if (align & Qt::AlignRight)
        return std::pair(w->width() - need, w->width());
    if (align & Qt::AlignHCenter)
        return std::pair((w->width() - need) / 2, (w->width() + need) / 2);
    return std::pair(0, need);
}

// A view that scrolls sideways: what it hides at its sides is a scroll away.
inline bool scrollsSideways(const QWidget *viewport) {
    const auto *area = viewport ? qobject_cast<const QAbstractScrollArea *>(viewport->parentWidget()) : nullptr;
    if (!area || area->viewport() != viewport)
        return false;
    return area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff ||
           area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff;
}

// A label or button whose text a view further out cuts at its side: the
// text is drawn whole, but the operator sees it end mid-letter. A view that
// scrolls sideways, or one that hides the widget's whole height (rows
// scrolled away), cuts nothing.
inline std::optional<QString> clipFault(const QWidget *w) {
    const std::optional<std::pair<int, int>> span = textSpan(w);
    if (!span || w->isWindow())
        return std::nullopt;
    const QWidget *window = w->window();
    const QPoint at = w->mapTo(window, QPoint(0, 0));
    int left = at.x() + span->first;
    int right = at.x() + span->second;
    int top = at.y();
    int bottom = at.y() + w->height();
    for (const QWidget *p = w->parentWidget(); p && p != window; p = p->parentWidget()) {
        if (scrollsSideways(p))
            return std::nullopt;
        const QRect r(p->mapTo(window, QPoint(0, 0)), p->size());
        top = std::max(top, r.top());
        bottom = std::min(bottom, r.bottom() + 1);
        if (bottom <= top)
            return std::nullopt;
        if (r.left() > left + slack || r.right() + 1 < right - slack)
            return describe(w,
                            QStringLiteral("its text cut at the side by ") + pathOf(p) + QStringLiteral(" at ") +
                                rectText(r),
                            *shownText(w));
        left = std::max(left, r.left());
        right = std::min(right, r.right() + 1);
    }
    return std::nullopt;
}

// A widget that cuts its own text (it has the property "elided") while it
// is as wide as it asks to be.
inline std::optional<QString> elisionFault(const QWidget *w) {
    const QVariant elided = w->property("elided");
    if (!elided.isValid() || !elided.toBool())
        return std::nullopt;
    const int hint = w->sizeHint().width();
    if (w->width() < hint)
        return std::nullopt;
    return describe(w, QStringLiteral("cuts its text at %1 px, its own size hint is %2").arg(w->width()).arg(hint),
                    shownText(w).value_or(QString()));
}

// A picker that sizes itself, and its open list, by its longest item: one
// long name from outside makes it ask for more than its window, and its list
// opens as wide as the screen.
inline std::optional<QString> pickerFault(const QWidget *w) {
    const auto *combo = qobject_cast<const QComboBox *>(w);
    if (!combo || combo->sizeAdjustPolicy() == QComboBox::AdjustToMinimumContentsLengthWithIcon)
        return std::nullopt;
    const int asked = combo->sizeHint().width();
    if (asked <= combo->window()->width())
        return std::nullopt;
    int longest = 0;
    for (int i = 1; i < combo->count(); ++i)
        if (combo->itemText(i).size() > combo->itemText(longest).size())
            longest = i;
    return describe(w, QStringLiteral("a picker asks for %1 px, more than its window's %2, for its longest item")
                           .arg(asked)
                           .arg(combo->window()->width()),
                    combo->itemText(longest));
}

// The text under `root` that asks for the most width: what a column too
// wide was widened by.
inline const QWidget *widestText(const QWidget *root) {
    const QWidget *widest = nullptr;
    int most = 0;
    for (const QWidget *w : root->findChildren<const QWidget *>()) {
        if (!w->isVisibleTo(root))
            continue;
        // The width a layout must give it (as Qt's layouts reckon it).
        int need = 0;
        if ((qobject_cast<const QLabel *>(w) && shownText(w)) || qobject_cast<const QAbstractButton *>(w) ||
            qobject_cast<const QComboBox *>(w)) {
            const QSizePolicy::Policy policy = w->sizePolicy().horizontalPolicy();
            if (policy != QSizePolicy::Ignored)
                need = policy & QSizePolicy::ShrinkFlag ? w->minimumSizeHint().width()
                                                        : std::max(w->sizeHint().width(), w->minimumSizeHint().width());
            if (w->minimumWidth() > 0)
                need = w->minimumWidth();
        }
        if (need > most) {
            most = need;
            widest = w;
        }
    }
    return widest;
}

// A column that scrolls up and down only, made wider than its view: what
// lies past the view's right edge cannot be seen at all.
inline std::optional<QString> columnFault(const QWidget *w) {
    const auto *area = qobject_cast<const QScrollArea *>(w);
    if (!area || !area->widget() || !area->widget()->isVisible())
        return std::nullopt;
    if (area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff ||
        area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
        return std::nullopt;
    const int have = area->viewport()->width();
    const int wide = area->widget()->width();
    if (wide <= have + slack)
        return std::nullopt;
    const QWidget *culprit = widestText(area->widget());
    return describe(w,
                    QStringLiteral("a column %1 px wide in a view of %2 px").arg(wide).arg(have) +
                        (culprit ? QStringLiteral(", widened by ") + pathOf(culprit) : QString()),
                    culprit ? shownText(culprit).value_or(QString()) : QString());
}

// A field left alone that shows only part of its text without an ellipsis
// to say so (a line edit shows whatever part its cursor scrolled to).
inline std::optional<QString> fieldFault(const QWidget *w) {
    const auto *field = qobject_cast<const QLineEdit *>(w);
    if (!field || field->hasFocus() || field->echoMode() != QLineEdit::Normal || field->text().isEmpty())
        return std::nullopt;
    QStyleOptionFrame panel;
    panel.initFrom(field);
    panel.lineWidth = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &panel, field) : 0;
    const QRect contents =
        field->style()->subElementRect(QStyle::SE_LineEditContents, &panel, field).marginsRemoved(field->textMargins());
    // The line edit keeps two pixels either side of its text.
    const qreal room = contents.width() - 4;
    const qreal need = QFontMetricsF(field->font()).horizontalAdvance(field->text());
    if (need <= room + slack)
        return std::nullopt;
    if (field->property("elided").toBool() && tooltipHolds(w, field->text()))
        return std::nullopt;
    return describe(w, QStringLiteral("a field shows part of its text with no ellipsis (%1 px of %2)")
                           .arg(int(room))
                           .arg(int(std::ceil(need))),
                    field->text());
}

// The visible label under `root` that shows `text`, whole or cut (a label
// that cuts its text names the whole of it as its accessible name).
inline QLabel *labelShowing(const QWidget *root, const QString &text) {
    for (QLabel *l : root->findChildren<QLabel *>()) {
        const bool cuts = l->property("elided").isValid();
        if ((cuts ? l->accessibleName() : l->text()) == text && l->isVisibleTo(root))
            return l;
    }
    return nullptr;
}

inline bool meantToStack(const QWidget *w) {
    if (w->property("overlay").toBool())
        return true;
    if (qobject_cast<const QFocusFrame *>(w) || qobject_cast<const QRubberBand *>(w) ||
        qobject_cast<const QSizeGrip *>(w) || qobject_cast<const QSplitterHandle *>(w))
        return true;
    const QWidget *parent = w->parentWidget();
    if (!parent)
        return false;
    if (qobject_cast<const QStackedWidget *>(parent))
        return true;
    return qobject_cast<const QStackedLayout *>(parent->layout()) != nullptr;
}

// Lays out what waits to be: a text or a size changed in the event loop's
// last turn (a reply, a timer, a step of an animation) posts its row's
// layout for a later turn, and a status pill that resizes itself lies over
// its neighbour until then. A window is laid out before it is drawn, so that
// is what it shows. A request posted while one pass runs waits for the next,
// and each pass reaches one container further out.
inline void layOutPending() {
    for (int level = 0; level < 16; ++level)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

inline QStringList faultsWithin(const QWidget *root);

// Faults of `root` and everything shown inside it (other windows aside), as
// it is drawn: laid out first.
inline QStringList faults(const QWidget *root) {
    layOutPending();
    return faultsWithin(root);
}

inline QStringList faultsWithin(const QWidget *root) {
    QStringList out;
    if (!root->isVisible())
        return out;
    for (const auto &check : {textFault, clipFault, elisionFault, fieldFault, pickerFault, columnFault})
        if (std::optional<QString> f = check(root))
            out << *f;
    QList<const QWidget *> shown;
    for (QObject *o : root->children()) {
        const auto *child = qobject_cast<const QWidget *>(o);
        if (!child || child->isWindow() || !child->isVisible())
            continue;
        if (child->width() <= 0 || child->height() <= 0)
            continue;
        shown << child;
    }
    for (int i = 0; i < shown.size(); ++i) {
        const QWidget *a = shown[i];
        if (meantToStack(a))
            continue;
        for (int j = i + 1; j < shown.size(); ++j) {
            const QWidget *b = shown[j];
            if (meantToStack(b) || !a->geometry().intersects(b->geometry()))
                continue;
            const std::optional<QString> textB = shownText(b);
            out << describe(a, QStringLiteral("overlaps ") + pathOf(b) + QStringLiteral(" at ") +
                                   rectText(QRect(b->mapTo(b->window(), QPoint(0, 0)), b->size())),
                            shownText(a).value_or(textB.value_or(QString())));
        }
    }
    for (const QWidget *child : std::as_const(shown))
        out << faultsWithin(child);
    return out;
}

} // namespace tovrel::test::LayoutCheck

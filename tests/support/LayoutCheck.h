#pragma once

// What makes a shown window unreadable: a label or button that is given less
// room than its text needs, or cut off by the edge of the widget it sits in,
// and two sibling widgets drawn over each other. Text that is cut on purpose
// must carry its whole wording in its tooltip. Widgets placed over others on
// purpose say so with the dynamic property "overlay" set to true.
#include "design/ButtonStyles.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFocusFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRubberBand>
#include <QSizeGrip>
#include <QSplitterHandle>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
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
    if (tooltipHolds(w, plain))
        return std::nullopt;
    return describe(w, QStringLiteral("%1 px %2, its text needs %3").arg(have).arg(dimension).arg(need), plain);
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

// Faults of `root` and everything shown inside it (other windows aside).
inline QStringList faults(const QWidget *root) {
    QStringList out;
    if (!root->isVisible())
        return out;
    if (std::optional<QString> f = textFault(root))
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
        out << faults(child);
    return out;
}

} // namespace tovrel::test::LayoutCheck

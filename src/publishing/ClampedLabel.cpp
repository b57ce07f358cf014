/*
 * Shows text cut to a fixed number of lines, recutting it from the uncut copy in m_full whenever
 * the width changes. lines() does the breaking; clamped() joins its result for display and
 * heightForWidth() counts it, so the height a layout reserves and the lines drawn come from the
 * same computation.
 */
#include "publishing/ClampedLabel.h"

#include "core/ShownText.h"
#include "design/TextLabel.h"

#include <QResizeEvent>
#include <QTextLayout>

namespace tovrel {

namespace {
constexpr int kPreferredWidth = 480;
} // namespace

ClampedLabel::ClampedLabel(const QString &text, int maxLines, QWidget *parent)
    : QLabel(parent), m_full(ShownText::capped(text)), m_maxLines(qMax(1, maxLines)) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setText(clamped(kPreferredWidth));
    setAccessibleName(text);
}

QStringList ClampedLabel::lines(int width) const {
    const QFontMetrics fm(font());
    // A width of zero or below, as margins can leave in a narrow widget, is raised to one average
    // character.
    width = qMax(width, fm.averageCharWidth());
    QString text = m_full;
    // One character replaces one, so a line's textStart() is also a position in m_full. Without
    // the swap QTextLayout would not break at the newline.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const int most = m_maxLines;
    QStringList out;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // With a limit of 3, this holds once two lines are out: the third is the last and ends the
        // loop either way.
        if (out.size() + 1 == most) {
            // The last line allowed takes the rest of the text, cut to fit.
            const bool more = line.textStart() + line.textLength() < text.size();
            if (!more) {
                out.append(m_full.mid(line.textStart(), line.textLength()).trimmed());
                break;
            }
            out.append(TextLabel::elided(m_full.mid(line.textStart()), font(), width));
            break;
        }
        out.append(m_full.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    if (out.isEmpty())
        out.append(QString());
    return out;
}

QString ClampedLabel::clamped(int width) const {
    return lines(width).join(QLatin1Char('\n'));
}

int ClampedLabel::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    const int inner = width - m.left() - m.right() - 2 * margin();
    const QFontMetrics fm(font());
    return int(lines(inner).size()) * fm.lineSpacing() + m.top() + m.bottom() + 2 * margin();
}

QSize ClampedLabel::sizeHint() const {
    const QFontMetrics fm(font());
    int widest = 0;
    for (const QString &line : m_full.split(QLatin1Char('\n')))
        widest = qMax(widest, fm.horizontalAdvance(line));
    const int width = qMin(widest + 2, kPreferredWidth);
    return QSize(width, heightForWidth(width));
}

QSize ClampedLabel::minimumSizeHint() const {
    const QFontMetrics fm(font());
    return QSize(fm.averageCharWidth() * 4, fm.lineSpacing());
}

void ClampedLabel::resizeEvent(QResizeEvent *event) {
    const QMargins m = contentsMargins();
    const QString shown = clamped(event->size().width() - m.left() - m.right() - 2 * margin());
    // setText() invalidates the layout, which may resize the label again; skipping equal text lets
    // that settle.
    if (shown != text())
        setText(shown);
    QLabel::resizeEvent(event);
}

} // namespace tovrel

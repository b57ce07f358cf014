/*
 * Keeps a text view as tall as its wrapped text: size questions are answered by measuring a copy
 * of the document, and a new text or a new width calls updateGeometry so that the layout asks
 * again.
 */
#include "WrappingText.h"

#include "core/ShownText.h"
#include "design/ReadingView.h"

#include <QAbstractTextDocumentLayout>
#include <QResizeEvent>
#include <QTextDocument>

#include <cmath>
#include <memory>

namespace tovrel {

namespace {
constexpr int preferredWidth = 520;
}

WrappingText::WrappingText(const QFont &font, const QColor &color, QWidget *parent) : QTextEdit(parent) {
    ReadingView::setUp(this);
    setAcceptRichText(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFont(font);
    document()->setDefaultFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::Text, color);
    setPalette(pal);
}

void WrappingText::setPlain(const QString &full) {
    // What the farm prints has no bound: cut to what a page shows, so the
    // view never grows taller than a screen.
    const QString text = ShownText::capped(full);
    if (text == toPlainText())
        return;
    setPlainText(text);
    updateGeometry();
}

int WrappingText::heightForWidth(int width) const {
    // Measured on a clone, because setting a text width on the view's own document would lay out
    // the visible text again. With a 1 pixel frame and a width of 100 the clone wraps at 98, and
    // the 2 pixels return on the height.
    const std::unique_ptr<QTextDocument> doc(document()->clone());
    doc->setTextWidth(qMax(1, width - 2 * frameWidth()));
    return int(std::ceil(doc->size().height())) + 2 * frameWidth();
}

QSize WrappingText::sizeHint() const {
    return QSize(preferredWidth, heightForWidth(width() > 0 ? width() : preferredWidth));
}

QSize WrappingText::minimumSizeHint() const { return QSize(fontMetrics().averageCharWidth() * 4, fontMetrics().lineSpacing()); }

void WrappingText::resizeEvent(QResizeEvent *event) {
    QTextEdit::resizeEvent(event);
    if (event->size().width() != event->oldSize().width() && height() != heightForWidth(width()))
        updateGeometry();
}

} // namespace tovrel

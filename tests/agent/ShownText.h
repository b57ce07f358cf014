#pragma once

#include <QString>
#include <QTextDocument>

namespace tovrel::test {

// What a tooltip (or a label left in Qt's automatic format) puts on screen:
// Qt reads the text as rich text whenever Qt::mightBeRichText says so.
inline QString shownText(const QString &text) {
    if (!Qt::mightBeRichText(text))
        return text;
    QTextDocument doc;
    doc.setHtml(text);
    return doc.toPlainText();
}

} // namespace tovrel::test

#pragma once

#include <QTextEdit>

namespace tovrel {

// Selectable plain text that wraps at word boundaries and, where a word is
// wider than the line (a path, a search path list), anywhere inside it, and
// is exactly as tall as its lines at the width it is given. Farm output is
// shown through it, never interpreted as markup.
class WrappingText : public QTextEdit {
    Q_OBJECT
public:
    WrappingText(const QFont &font, const QColor &color, QWidget *parent = nullptr);

    void setPlain(const QString &text);
    QString plain() const { return toPlainText(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
};

} // namespace tovrel

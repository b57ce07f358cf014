#pragma once

#include <QLabel>

namespace tovrel {

// Plain text that wraps at word boundaries and, where one word is wider than
// the line (a long name, a reason quoting a path), anywhere inside it, so it
// never asks for more width than a few characters and never runs past the
// edge of the column it is given. It is exactly as tall as its lines at its
// width and reflows whenever that changes. Shown, and copied when it can be
// selected, with a line break where a word had to be broken.
class WrapLabel : public QLabel {
    Q_OBJECT
public:
    WrapLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);

    // Use this, not QLabel::setText: the label lays out its whole text anew.
    void setFullText(const QString &text);
    const QString &fullText() const { return m_full; }
    // The width it asks for at most when there is room: a longer text wraps
    // there. 480 unless set.
    void setPreferredWidth(int width);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The text to show at an inner width of `width`: a line break wherever
    // a line has to end inside a word.
    QString shownAt(int width) const;
    int innerWidth(int width) const;

    QString m_full;
    int m_preferred = 480;
};

} // namespace tovrel

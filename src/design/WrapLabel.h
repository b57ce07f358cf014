#pragma once

#include <QLabel>

#include <array>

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

    // How many times it has broken its text into lines, for the tests and
    // benchmarks that count a page's work rather than time it.
    int layouts() const { return m_layouts; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The text as laid out at one inner width: a line break wherever a line
    // has to end inside a word, and its height once asked for (-1 before).
    struct Laid {
        int width = -1;
        QString shown;
        int height = -1;
    };

    // The layouts above it ask for its height at the same few widths again
    // and again (its size hint, the height for the width it gets, the resize
    // that follows, and for each enclosing box): the last few are kept until
    // the text or the font changes.
    Laid &laidAt(int width) const;
    QString shownAt(int width) const;
    int innerWidth(int width) const;
    void forgetLayouts();

    QString m_full;
    int m_preferred = 480;
    mutable std::array<Laid, 4> m_laid;
    mutable size_t m_nextLaid = 0;
    mutable int m_widest = -1;
    mutable int m_layouts = 0;
};

} // namespace tovrel

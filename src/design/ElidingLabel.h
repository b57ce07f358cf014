#pragma once

#include <QLabel>

namespace tovrel {

// One line of plain text that ends in "…" when it is given less room than it
// needs, and then carries the whole text as its tooltip. It asks for its
// whole width but can be squeezed down to the ellipsis, so a row of fixed
// controls keeps its controls whole and cuts this text instead.
class ElidingLabel : public QLabel {
    Q_OBJECT
    // Read by layout checks.
    Q_PROPERTY(bool elided READ isElided)
public:
    ElidingLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    const QString &fullText() const { return m_full; }
    // Whether the text is cut at the label's width now.
    bool isElided() const { return text() != m_line; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void elide();
    // The line's whole width, measured once for each text and font.
    qreal naturalWidth() const;
    // Its width as far as the label's own: past that, some width more.
    qreal widthAsShown() const;
    void forgetWidths();

    QString m_full;
    QString m_line; // m_full on one line, cut to what a row can show
    // Measured once for each text and font; -1 until then.
    mutable qreal m_natural = -1; // the line's width
    mutable qreal m_least = -1;   // the width it can be squeezed to
    mutable int m_shownFor = -1;  // the room m_shown was measured for
    mutable qreal m_shown = 0;
};

} // namespace tovrel

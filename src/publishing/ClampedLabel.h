#pragma once

#include <QLabel>

namespace tovrel {

// Plain text wrapped onto at most `maxLines` lines at the width it is given;
// text that does not fit ends the last line with an ellipsis. The label shows
// (and copies, when selectable) the cut text: for a title, never for text
// read in order to act on it (WholeText).
class ClampedLabel : public QLabel {
    Q_OBJECT
public:
    ClampedLabel(const QString &text, int maxLines, QWidget *parent = nullptr);

    QString fullText() const { return m_full; }
    int maxLines() const { return m_maxLines; }
    // The lines shown at `width`, joined by line breaks.
    QString clamped(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QStringList lines(int width) const;

    QString m_full;
    int m_maxLines;
};

} // namespace tovrel

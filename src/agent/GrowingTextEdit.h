#pragma once

#include "design/BoundedTextEdit.h"

namespace tovrel {

// What the agent's text fields take from the operator, in characters: more
// than a request, the notes or the role of a phone run to (a page or two, a
// pasted list of steps or a log's excerpt included). The bound keeps a paste
// of megabytes from holding the window, and each field quick to lay out at
// each key, whatever the text.
inline constexpr qsizetype kPromptCharacters = 10'000;
inline constexpr qsizetype kNotesCharacters = 10'000;
inline constexpr qsizetype kRoleCharacters = kNotesCharacters;

// A text field that grows with its text from `minLines` to `maxLines` lines
// and scrolls beyond, and takes at most `mostCharacters` characters from the
// operator (BoundedTextEdit). With `submitsOnReturn`, Return reports
// submitted() instead of breaking the line (Shift- or Alt-Return still
// break it).
class GrowingTextEdit : public BoundedTextEdit {
    Q_OBJECT
public:
    GrowingTextEdit(int minLines, int maxLines, bool submitsOnReturn, qsizetype mostCharacters,
                    QWidget *parent = nullptr);

    // Replaces the value only when it differs, keeping the cursor otherwise:
    // a value from outside, whole however long (setValue()).
    void setText(const QString &text);
    QString text() const { return value(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int wantedHeight() const;
    void fit();

    int m_minLines;
    int m_maxLines;
    bool m_submitsOnReturn;
};

} // namespace tovrel

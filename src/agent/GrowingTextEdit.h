#pragma once

#include <QPlainTextEdit>

namespace tovrel {

// A text field that grows with its text from `minLines` to `maxLines` lines
// and scrolls beyond. With `submitsOnReturn`, Return reports submitted()
// instead of breaking the line (Shift- or Alt-Return still break it).
class GrowingTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    GrowingTextEdit(int minLines, int maxLines, bool submitsOnReturn, QWidget *parent = nullptr);

    // Replaces the text only when it differs, keeping the cursor otherwise.
    void setText(const QString &text);
    QString text() const { return toPlainText(); }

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

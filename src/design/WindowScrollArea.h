#pragma once

#include <QScrollArea>

namespace tovrel {

// The whole content of a window: the window takes the content's least size
// as its own while the screen has room for it; where the screen has less,
// the window stays inside the screen and the content scrolls, so every
// control is still within reach. Without scroll bars it is laid out as if it
// were not there.
class WindowScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit WindowScrollArea(QWidget *content, QWidget *parent = nullptr);

    // What the window shows besides it (a menu bar's height): room it
    // leaves.
    void setAround(QSize around);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QSize bounded(QSize size) const;

    QSize m_around{0, 0};
    bool m_followsScreen = false;
};

} // namespace tovrel

#pragma once

#include <QObject>

#include <functional>

class QAction;
class QWidget;

namespace tovrel {

// Quit and Close reach every window of the application: each main window,
// the wall, every phone window and every sheet, dialog and message box over
// them. Watching the application, this gives each such window, as it first
// comes on screen, the one "Quit Tovrel" action (Ctrl+Q) and a Ctrl+W of its
// own that closes it as its close button would (a sheet is cancelled, a
// message box answered with its escape button). A window opened by any
// subsystem is covered without it knowing of the keys. Popups, menus and
// tooltips are not windows the operator closes: they go with Escape or a
// click elsewhere.
class WindowKeys : public QObject {
    Q_OBJECT
public:
    // `quit` is asked for when the first window comes on screen, not before:
    // the application makes its commands with its first main window.
    explicit WindowKeys(std::function<QAction *()> quit, QObject *parent = nullptr);
    ~WindowKeys() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void cover(QWidget *window);

    std::function<QAction *()> m_quit;
};

} // namespace tovrel

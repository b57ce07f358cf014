#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace tovrel {

// Where the desktop has no tray (stock GNOME), nothing could bring a window
// back once every one is closed, and the application would run on unseen,
// polling the farm, until killed. There, closing the last window of the
// application ends it: a main window, the wall and each phone window stand
// on their own, so a phone window left open keeps the application (and its
// control lease) alive after the main window closed. With a tray, closing
// windows leaves the tray, whose menu quits. The tray is asked at each close:
// one can come and go while the application runs. A minimised window is
// still open.
class QuitWithoutTray : public QObject {
    Q_OBJECT
public:
    QuitWithoutTray(std::function<bool()> trayAvailable, std::function<void()> quit, QObject *parent = nullptr);

    // A window of the application, as it is opened.
    void track(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void check();

    std::function<bool()> m_trayAvailable;
    std::function<void()> m_quit;
    QList<QPointer<QWidget>> m_windows;
    bool m_checkDue = false;
};

} // namespace tovrel

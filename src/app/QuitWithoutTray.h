#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

namespace tovrel {

class MainWindow;

// Where the desktop has no tray (stock GNOME), nothing could bring a closed
// main window back, and the application would run on unseen, polling the
// farm, until killed. There, closing the last main window ends it. With a
// tray, closing windows leaves the tray, whose menu quits. The tray is asked
// at each close: one can come and go while the application runs.
class QuitWithoutTray : public QObject {
    Q_OBJECT
public:
    QuitWithoutTray(std::function<bool()> trayAvailable, std::function<void()> quit, QObject *parent = nullptr);

    void track(MainWindow *window);

private:
    void closed(MainWindow *window);

    std::function<bool()> m_trayAvailable;
    std::function<void()> m_quit;
    QList<QPointer<MainWindow>> m_windows;
};

} // namespace tovrel

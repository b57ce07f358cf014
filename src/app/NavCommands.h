#pragma once

#include "app/AppSection.h"

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class QWidget;

namespace tovrel {

class AppState;

// The View menu: Ctrl+1 … Ctrl+9 select the sections in declaration order,
// Ctrl+Shift+F opens the wall.
namespace NavCommands {

struct Entry {
    QString title;            // empty for the separator
    QKeySequence shortcut;
    std::optional<AppSection> section; // none for the separator and the wall
};

QList<Entry> entries();

// The commands as one set of actions for the whole application: their keys
// work in every window of it (main, wall, phone), and every menu and window
// that offers them adds these same actions, so no key is bound twice and
// none goes ambiguous when a second main window opens. A section command
// only assigns the section: it neither opens nor raises a window.
//
// "Quit Tovrel" (Ctrl+Q) of the File menu is one of them, so that quitting
// from any window is quitting from the main window (WindowKeys gives it to
// every window). `quit` defaults to QCoreApplication::quit, whose Quit event
// gives the leases back.
class Actions : public QObject {
    Q_OBJECT
public:
    Actions(AppState &state, std::function<void()> openWall, QObject *parent = nullptr,
            std::function<void()> quit = {});

    // In entries() order, the separator included.
    const QList<QAction *> &all() const { return m_actions; }
    void fill(QMenu *menu) const;
    QAction *quit() const { return m_quit; }
    // Keeps the View keys working in `window` when no main window is left.
    void attach(QWidget *window) const;

private:
    QList<QAction *> m_actions;
    QAction *m_quit;
};

} // namespace NavCommands
} // namespace tovrel

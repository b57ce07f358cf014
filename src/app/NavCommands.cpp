/*
 * Builds the View commands and the quit command as shared actions. The entries give titles, keys
 * and targets; the Actions constructor turns them into actions that set the section or open the
 * wall, and fill and attach add those same actions to menus and windows. Quit is held apart from
 * that list, so callers add it themselves.
 */
#include "app/NavCommands.h"

#include "app/AppState.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QWidget>

namespace tovrel::NavCommands {

QList<Entry> entries() {
    QList<Entry> out;
    // Nine at most, because the keys are counted up from Key_1: index 2 gets Ctrl+3, and a tenth
    // would run past Key_9.
    const QList<AppSection> sections = AppSections::allCases().mid(0, 9);
    for (int i = 0; i < sections.size(); ++i)
        out.append({AppSections::rawValue(sections[i]), QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)), sections[i]});
    out.append({{}, {}, std::nullopt});
    out.append({QStringLiteral("Wall Mode"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), std::nullopt});
    return out;
}

Actions::Actions(AppState &state, std::function<void()> openWall, QObject *parent, std::function<void()> quit)
    : QObject(parent), m_quit(new QAction(QStringLiteral("Quit Tovrel"), this)) {
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // The window's own context, one action shared by every window: the
    // tray's menu, open over them, keeps its own "Quit Tovrel" unambiguous.
    m_quit->setShortcutContext(Qt::WindowShortcut);
    connect(m_quit, &QAction::triggered, this, [quit = std::move(quit)] {
        if (quit)
            quit();
        else
            QCoreApplication::quit();
    });
    for (const Entry &e : entries()) {
        auto *action = new QAction(e.title, this);
        m_actions.append(action);
        // An empty title marks the separator, which gets no key and no handler.
        if (e.title.isEmpty()) {
            action->setSeparator(true);
            continue;
        }
        action->setShortcut(e.shortcut);
        action->setShortcutContext(Qt::ApplicationShortcut);
        if (e.section) {
            const AppSection section = *e.section;
            // With the state as context, the connection ends when the state is destroyed, so the
            // captured reference is not used after it.
            connect(action, &QAction::triggered, &state, [&state, section] { state.setSection(section); });
        } else {
            connect(action, &QAction::triggered, this, [openWall] {
                if (openWall)
                    openWall();
            });
        }
    }
}

void Actions::fill(QMenu *menu) const {
    menu->addActions(m_actions);
}

void Actions::attach(QWidget *window) const {
    window->addActions(m_actions);
}

} // namespace tovrel::NavCommands

#include "app/NavCommands.h"

#include "app/AppState.h"

#include <QMenu>

namespace tovrel::NavCommands {

QList<Entry> entries() {
    QList<Entry> out;
    const QList<AppSection> sections = AppSections::allCases().mid(0, 9);
    for (int i = 0; i < sections.size(); ++i)
        out.append({AppSections::rawValue(sections[i]), QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)), sections[i]});
    out.append({{}, {}, std::nullopt});
    out.append({QStringLiteral("Wall Mode"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), std::nullopt});
    return out;
}

void install(QMenu *menu, AppState &state, std::function<void()> openWall) {
    for (const Entry &e : entries()) {
        if (e.title.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(e.title);
        action->setShortcut(e.shortcut);
        if (e.section) {
            const AppSection section = *e.section;
            QObject::connect(action, &QAction::triggered, &state, [&state, section] { state.setSection(section); });
        } else {
            QObject::connect(action, &QAction::triggered, menu, [openWall] { openWall(); });
        }
    }
}

} // namespace tovrel::NavCommands

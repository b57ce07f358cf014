#pragma once

#include "app/AppSection.h"

#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QMenu;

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

// Fills `menu`. A section command only assigns the section: it neither opens
// nor raises a window.
void install(QMenu *menu, AppState &state, std::function<void()> openWall);

} // namespace NavCommands
} // namespace tovrel

#pragma once

#include "core/ShownText.h"

#include <QString>
#include <QWidget>

namespace tovrel::WindowTitle {

// A window's title that holds outside text (a phone's name), on one line and
// cut. Qt reads "[*]" in a title as the place of the window's modified mark
// and drops it; doubled, it shows as written.
inline QString plain(const QString &text) {
    QString title = ShownText::oneLine(text);
    return title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

inline void set(QWidget *window, const QString &text) { window->setWindowTitle(plain(text)); }

} // namespace tovrel::WindowTitle

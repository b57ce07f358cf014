#pragma once

#include "design/WholeText.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>

namespace tovrel::test {

// What Select All and Copy in a WholeText put on the clipboard.
inline QString copiedWhole(const WholeText *text) {
    QApplication::clipboard()->clear();
    text->view()->selectAll();
    text->view()->copy();
    return QApplication::clipboard()->text();
}

} // namespace tovrel::test

#pragma once

#include <QFrame>
#include <QPalette>
#include <QSizePolicy>
#include <QTextDocument>
#include <QTextOption>

namespace tovrel::ReadingView {

// Sets up a QTextEdit or QPlainTextEdit to show outside text for reading:
// read only, no frame and no fill of its own, wrapped at word boundaries and,
// where a word is wider than the line, inside it; selectable with the mouse
// and the keyboard, focused by a click; its height following its width.
template <typename Edit>
void setUp(Edit *edit) {
    edit->setReadOnly(true);
    edit->setFrameShape(QFrame::NoFrame);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    edit->setFocusPolicy(Qt::ClickFocus);
    edit->setContextMenuPolicy(Qt::DefaultContextMenu);
    edit->document()->setDocumentMargin(0);
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    edit->setPalette(pal);
    edit->viewport()->setAutoFillBackground(false);
    edit->setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    edit->setSizePolicy(policy);
}

} // namespace tovrel::ReadingView

/*
 * Passes a text to Capsule with a fill faded from the text's own colour.
 */
#include "publishing/TaskChip.h"

#include "design/Theme.h"

namespace tovrel {

TaskChip::TaskChip(const QString &text, const QColor &color, QWidget *parent)
    : Capsule(text, Theme::sans(10, QFont::Medium), color, Theme::faded(color, 0.15), 6, 1, parent) {}

} // namespace tovrel

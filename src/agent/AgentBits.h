#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

class QScrollArea;
class QPlainTextEdit;
class QWidget;

namespace tovrel {
class BoundedTextEdit;
class SwitchToggle;
}

namespace tovrel::AgentBits {

// A symbol and a plain text beside it, `spacing` apart, both in `color`; the
// text (a label named "text") wraps, inside a word too long for its line
// too, and, when `selectable`, can be selected and copied. With `maxLines`
// it shows at most that many lines (a ClampedLabel), the last ending in "…"
// when there is more; without, as many as the text takes (a WrapLabel).
QWidget *iconText(const QString &symbol, const QString &text, const QFont &font, const QColor &color,
                  bool selectable, QWidget *parent, int spacing = 6, int maxLines = 0);

// A switch of the input cards, its label in sans 10.
SwitchToggle *smallSwitch(const QString &label, QWidget *parent);

// The input field of the agent views: no fill of its own, `text` for what is
// typed, the secondary colour for the placeholder.
void stylePrompt(QPlainTextEdit *field, const QColor &text);

// Puts what the model holds for the prompt in the input field, unless the
// field holds it already: nothing empties it, as after a line is sent; a
// text (a reply loaded into it) goes in as a paste over the whole, cut to
// the field's bound with its note, and the field's change hands the model
// what it took.
void showPrompt(BoundedTextEdit *field, const QString &prompt);

// The run error line in `box`: replaced by one for `error`, or gone with the
// box hidden when there is none. The error is shown whole (a WholeText named
// "text"), at most `runErrorLines` lines tall.
constexpr int runErrorLines = 6;
void showRunError(QWidget *box, QWidget *&line, const std::optional<QString> &error);

// Slides `scroll` to the end of its content once the content's layout has
// run: linearly or easing out over `ms` milliseconds.
void followToEnd(QScrollArea *scroll, int ms, bool easeOut);

} // namespace tovrel::AgentBits

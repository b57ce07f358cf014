#pragma once

#include <QString>
#include <QStringList>

// Text from outside (the farm's, the services', a file's words) as the app
// shows it. What a peer sends has no bound: a name of 64 KiB, a caption of
// 10,000 line breaks, a letter under 200 combining marks, a right-to-left
// override that never ends. Each of these is cut or fenced here, once, before
// any widget, painter or tooltip draws or measures it.
namespace tovrel::ShownText {

// What a label of outside text shows at the most: enough for any real name,
// sentence or one-line label, and no more than a screen's height of lines.
// Text read in order to act on it is not cut to this: see whole().
constexpr int kCharacters = 2'200;
constexpr int kLines = 40;
// A name or word set into one line: far more than any row has room for.
constexpr int kLineCharacters = 500;
// A peer's failure set under the app's own words (why the farm cannot be
// reached, why a list or a save failed): a few lines say why. A peer may send
// a megabyte as its error text; more of it tells the operator nothing more,
// and the lines it would take push the page's own words out of view.
constexpr int kReasonCharacters = 400;
constexpr int kReasonLines = 4;
// A name set into one of the app's sentences: longer than any real name, and
// short enough that the sentence around it still reads as one, even where
// the name is one unbroken word.
constexpr int kNameCharacters = 80;
// Text an operator reads in order to act on it (a caption to approve, a
// run's error, a script's output) is shown whole, in a view that scrolls. Only
// past these bounds, far beyond anything real and still quick to lay out, is
// it cut.
constexpr qsizetype kWholeCharacters = 1'000'000;
constexpr qsizetype kWholeLines = 20'000;
// The code points one character (a grapheme cluster) keeps: a letter and 31
// marks, or a joined emoji of about ten people. Unicode's stream-safe form
// allows 30 marks in a row; a cluster beyond that is noise, and its shaping
// costs grow with it.
constexpr int kClusterCodePoints = 32;

// The text cut to `characters` user-perceived characters (grapheme clusters,
// core/Characters; none below 0) and `lines` lines, ending in "…" when
// anything was cut. Each line break of whatever kind becomes a line feed. A
// cluster longer than kClusterCodePoints is cut inside it, after its first
// code points (so after its base letter), and the text ends there: a name
// that is one huge cluster still shows its letter, never a bare "…".
QString capped(const QString &text, int characters = kCharacters, int lines = kLines);

// A text as shown whole: every line break of whatever kind a line feed, a
// character longer than kClusterCodePoints code points cut after them and
// marked with "…" (a letter keeps 31 marks, and the text goes on after it),
// and the text cut where what is shown (each such "…" one character more)
// reaches kWholeCharacters characters or kWholeLines lines. What it gives is
// shown alike again: whole(whole(t).text).text == whole(t).text.
struct Whole {
    QString text;
    // Whether the text was cut at one of the bounds: what follows is lost.
    bool cutShort = false;
    // Whether marks stacked past the bound on a character were left out.
    bool marksLeftOut = false;
};
Whole whole(const QString &text);

// The lines of a text, split at a line break of any kind (a carriage
// return and its line feed are one).
QStringList lines(const QString &text, Qt::SplitBehavior behavior = Qt::KeepEmptyParts);

// For a label of one line: every run of characters that break a line (line
// feed, carriage return, vertical tab, form feed, NEL, the line and
// paragraph separators) becomes one space, and the text is cut to
// `characters`.
QString oneLine(const QString &text, int characters = kLineCharacters);

// Fenced off from the words around it: wrapped in a first-strong isolate
// (U+2068 … U+2069), so a right-to-left override, an unclosed isolate or a
// right-to-left name in it reorders nothing of the app's own sentence. A
// stray closing mark inside could close the fence early and is dropped;
// isolates the text opens and does not close are closed before the fence
// ends. A text with nothing that runs right to left and no directional mark
// cannot reorder anything and is left as it is.
QString isolated(const QString &text);

// As isolated(), but fenced whatever the text holds: for a sentence that
// always marks where the outside words begin and end.
QString fenced(const QString &text);

// Outside text set into one of the app's sentences: on one line, cut, and
// isolated.
QString inSentence(const QString &text, int characters = kNameCharacters);

// Whether `c` breaks a line wherever it is drawn.
bool breaksLine(char16_t c);

} // namespace tovrel::ShownText

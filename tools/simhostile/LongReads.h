#pragma once

#include <QString>

// Texts an operator reads in order to act on them, as long as real ones get:
// a caption of 41 lines, a run's error whose cause is its 62nd line, and a
// script's traceback of about 6,000 characters whose exception is its last.
// The simulators serve them; the walks check that each shows to its last line.
namespace LongReads {

QString caption();
QString runError();
QString traceback();

// The last line of one of them: what a cut would lose first.
QString lastLine(const QString &text);

} // namespace LongReads

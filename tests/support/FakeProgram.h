#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace tovrel::test {

// Fake programs are small dash scripts a test writes into a temporary folder:
// a fake python3, a farm's launchd/install.sh, systemctl. They record how they
// were started and print and exit as the test scripted them.

// Writes an executable (0755) script "#!/bin/dash" + body at `path`, creating
// its folder.
bool writeScript(const QString &path, const QByteArray &body);

// A shell line that appends this run's "$0" and arguments to `log`.
QByteArray recordArguments(const QString &log);
// A shell line that appends the argument vector this shell was started with
// (/proc/$$/cmdline: for a script run as "/bin/sh script", "/bin/sh" first).
QByteArray recordCommandLine(const QString &log);
// The runs recorded in `log` by either line, oldest first; empty when none ran.
QList<QStringList> recordedRuns(const QString &log);

// How a checked installer's "<shell> <script> <arguments…>" runs: the shell
// sources the script from an open descriptor, with the script's path as "$0"
// ("<shell>", "-c", ". /dev/fd/N", script, arguments…). Descriptor numbers
// vary from run to run: compare with runs read by recordedSourcedRuns().
QStringList sourcedRun(const QStringList &argv);
// recordedRuns(), each "/dev/fd/<number>" written "/dev/fd/N".
QList<QStringList> recordedSourcedRuns(const QString &log);

// A single-quoted shell word that stands for the text exactly.
QByteArray shellQuote(const QString &text);
// A shell line that prints the text exactly, without adding a line break.
QByteArray printExactly(const QString &text);

} // namespace tovrel::test

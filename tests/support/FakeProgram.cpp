#include "FakeProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace tovrel::test {

// Each argument ends with a unit separator, each run with a record separator.
static constexpr char argumentEnd = '\037';
static constexpr char runEnd = '\036';

bool writeScript(const QString &path, const QByteArray &body) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write("#!/bin/dash\n" + body + "\n");
    file.close();
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                               QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                               QFileDevice::ExeOther);
}

QByteArray shellQuote(const QString &text) {
    QByteArray out = text.toUtf8();
    out.replace('\'', "'\\''");
    return '\'' + out + '\'';
}

QByteArray printExactly(const QString &text) { return "printf '%s' " + shellQuote(text); }

QByteArray recordArguments(const QString &log) {
    return "for a in \"$0\" \"$@\"; do printf '%s\\037' \"$a\"; done >> " + shellQuote(log) + "; printf '\\036' >> " +
           shellQuote(log);
}

QByteArray recordCommandLine(const QString &log) {
    return "/usr/bin/tr '\\000' '\\037' < /proc/$$/cmdline >> " + shellQuote(log) + "; printf '\\036' >> " + shellQuote(log);
}

QList<QStringList> recordedRuns(const QString &log) {
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QStringList> runs;
    const QList<QByteArray> parts = file.readAll().split(runEnd);
    // What follows the last end mark is a run still being written, by a
    // program that runs on (gio leaves the one it opens running): a run
    // counts once its end is written, so no test reads its arguments half
    // written.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const QByteArray &run = parts.at(i);
        if (run.isEmpty())
            continue;
        QStringList args;
        for (const QByteArray &arg : run.split(argumentEnd).mid(0, run.count(argumentEnd)))
            args.append(QString::fromUtf8(arg));
        runs.append(args);
    }
    return runs;
}

QStringList sourcedRun(const QStringList &argv) {
    return QStringList{argv.value(0), QStringLiteral("-c"), QStringLiteral(". /dev/fd/N")} + argv.mid(1);
}

QList<QStringList> recordedSourcedRuns(const QString &log) {
    static const QRegularExpression number(QStringLiteral("/dev/fd/[0-9]+"));
    QList<QStringList> runs = recordedRuns(log);
    for (QStringList &run : runs)
        for (QString &argument : run)
            argument.replace(number, QStringLiteral("/dev/fd/N"));
    return runs;
}

} // namespace tovrel::test

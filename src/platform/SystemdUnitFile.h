#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace tovrel {

// A systemd unit file as the service manager reads it: sections of
// "Key=Value" lines, "#" and ";" comments, a trailing backslash continuing a
// line. The farm's user services are such units; their Environment= and
// ExecStart= lines say where the farm runs from.
class SystemdUnitFile {
public:
    // What the specifiers %h, %u and %U stand for.
    struct Specifiers {
        QString home;
        QString user;
        QString uid;
        static Specifiers current();
    };

    // Strict UTF-8 without NUL bytes, a "]" closing every section header and
    // an "=" in every other line that is not blank or a comment; anything else
    // is refused with a reason.
    static Result<SystemdUnitFile> parse(const QByteArray &bytes);

    // The values of every "key=" line of a section, in file order, as written
    // (surrounding white space removed, continuation lines joined with a space).
    QStringList values(const QString &section, const QString &key) const;

    // The variables the section's Environment= lines set: later assignments
    // win and an empty Environment= clears what came before. Fails on an
    // unterminated quote, a bad escape or an unknown specifier.
    Result<QMap<QString, QString>> environment(const QString &section, const Specifiers &specifiers) const;

    // Splits a value into words the way systemd does for Environment= and
    // ExecStart=: white space separates, single and double quotes group, C
    // escapes (\n, \t, \\, \", \xHH, ...) are decoded, and %h %u %U %% are
    // replaced.
    static Result<QStringList> splitWords(const QString &value, const Specifiers &specifiers);

private:
    struct Entry {
        QString section;
        QString key;
        QString value;
    };
    QList<Entry> m_entries;
};

} // namespace tovrel

/*
 * Compares, trims and serialises a phone's agent context, and reads the farm's stored form of it
 * back. The blank test and the save body share one trimming rule, so a record that counts as blank
 * also saves as an empty object. Reading goes through json::Reader, with the account rows read one
 * by one by their own method.
 */
#include "DeviceAccount.h"
#include "DeviceContextRecord.h"
#include "DeviceContextResponse.h"

#include "core/Json.h"

#include <QHashFunctions>
#include <QJsonArray>

namespace tovrel {

// Covers both fields that equality compares; equal accounts must give equal hashes.
size_t qHash(const DeviceAccount &a, size_t seed) {
    return qHashMulti(seed, a.platform, a.username);
}

size_t qHash(const DeviceContextRecord &r, size_t seed) {
    // Absent and empty must hash apart as they compare apart.
    seed = qHashMulti(seed, r.role.has_value(), r.role.value_or(QString()), r.notes.has_value(),
                      r.notes.value_or(QString()), r.accounts.has_value());
    // Rows are hashed in order, since two lists with the same rows in another order also compare
    // unequal.
    if (r.accounts)
        seed = qHashRange(r.accounts->cbegin(), r.accounts->cend(), seed);
    return seed;
}

QString DeviceContextRecord::trimSpacesAndTabs(const QString &text) {
    // The space category takes in the no-break space as well, but not a line feed or the Unicode
    // line separator. QString::trimmed() would strip line breaks too.
    auto trimmable = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && trimmable(text[begin]))
        ++begin;
    // The bound matters for text that is all spaces: with three of them begin has already reached
    // 3, this loop does not run, and the result is empty.
    while (end > begin && trimmable(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

bool DeviceContextRecord::isBlank() const {
    return trimSpacesAndTabs(role.value_or(QString())).isEmpty() &&
           trimSpacesAndTabs(notes.value_or(QString())).isEmpty() && (!accounts || accounts->isEmpty());
}

QJsonObject DeviceContextRecord::body() const {
    QJsonObject out;
    const QString trimmedRole = trimSpacesAndTabs(role.value_or(QString()));
    if (!trimmedRole.isEmpty())
        out.insert(QStringLiteral("role"), trimmedRole);
    // Trimming only decides whether there is content. Notes of "  a " are saved with their spaces,
    // while a role of "  a " is saved as "a".
    if (notes && !trimSpacesAndTabs(*notes).isEmpty())
        out.insert(QStringLiteral("notes"), *notes);
    // An empty list is left out just as an absent one is, so the saved body does not tell the two
    // apart.
    if (accounts && !accounts->isEmpty()) {
        QJsonArray list;
        for (const DeviceAccount &a : *accounts)
            list.append(QJsonObject{{QStringLiteral("platform"), a.platform}, {QStringLiteral("username"), a.username}});
        out.insert(QStringLiteral("accounts"), list);
    }
    return out;
}

Result<DeviceAccount> DeviceAccount::read(const QJsonValue &value) {
    json::Reader r(value, json::Keys::SnakeToCamel, QStringLiteral("account"));
    DeviceAccount a;
    a.platform = r.string(QStringLiteral("platform"));
    a.username = r.string(QStringLiteral("username"));
    if (!r.ok())
        return r.failure();
    return a;
}

Result<DeviceContextResponse> DeviceContextResponse::read(const QJsonValue &value) {
    json::Reader r(value, json::Keys::SnakeToCamel, QStringLiteral("context"));
    DeviceContextResponse c;
    c.device = r.string(QStringLiteral("device"));
    c.role = r.optString(QStringLiteral("role"));
    c.notes = r.optString(QStringLiteral("notes"));
    // The list is read only when its key is there, so an absent field stays unset instead of
    // turning into an empty list. After an earlier failure the rows are skipped, as the record
    // will not be returned anyway.
    if (r.ok() && r.has(QStringLiteral("accounts")))
        c.accounts = r.list<DeviceAccount>(QStringLiteral("accounts"), &DeviceAccount::read);
    c.updatedTs = r.optNumber(QStringLiteral("updatedTs"));
    c.updatedBy = r.optString(QStringLiteral("updatedBy"));
    if (!r.ok())
        return r.failure();
    return c;
}

} // namespace tovrel

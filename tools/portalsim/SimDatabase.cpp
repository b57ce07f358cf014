/*
 * Answers GET requests under /rest/v1/ from tables of JSON rows held in memory, speaking the query
 * language and error codes of PostgREST. The constructor fills the tables with times relative to
 * `now`; restore() can then replace them with what state() gave out earlier. A request passes
 * get(), which checks the API key and the bearer token, then select(), which finds the table and
 * its columns, then selectRows(), which turns the query into predicates, filters, sorts, cuts and
 * picks columns. The organisation that limits the rows comes from the token's user, not from the
 * query. The tables are shared state: job() hands out pointers into them, so an edit there shows
 * in the next answer.
 */
#include "SimDatabase.h"

#include "PortalSim.h"

#include <QDateTime>
#include <QJsonArray>
#include <QTimeZone>
#include <QUrl>

#include <algorithm>
#include <functional>

namespace {

// Columns that compare() reads as moments instead of text, because one moment can be written with
// different offsets. A new time column has to be listed here, or its filters and order go by
// spelling.
const QStringList timeColumns{QStringLiteral("scheduled_at"), QStringLiteral("created_at"),
                              QStringLiteral("published_at"), QStringLiteral("ts")};

SimResponse pgError(int status, const QString &code, const QString &message) {
    return SimResponse::json(status, {{"code", code}, {"details", QJsonValue::Null}, {"hint", QJsonValue::Null},
                                      {"message", message}});
}

// Query decoding as the server does it: '+' is a blank, then %xx.
QString decode(const QByteArray &raw) {
    // The blanks are put in before the percent decoding, so an encoded plus survives: "a+b%2Bc"
    // becomes "a b+c". A client must therefore send the plus of a "+00:00" offset as %2B.
    QByteArray bytes = raw;
    bytes.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

// Splits on `sep` outside double quotes, keeping quotes and escapes.
std::optional<QStringList> splitTop(const QString &text, QChar sep) {
    // With a comma as separator, `a,"b,c",in.(d,e)` gives three pieces, because separators inside
    // quotes or parentheses do not count. Empty text gives one empty piece, not an empty list.
    QStringList out;
    QString current;
    bool quoted = false;
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // An escaped character is copied together with its backslash and skipped, so `\"` does not
        // end the quoted part. unquote() removes the backslash later.
        if (quoted && c == QLatin1Char('\\') && i + 1 < text.size()) {
            current += c;
            current += text.at(++i);
            continue;
        }
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && c == QLatin1Char('('))
            ++depth;
        else if (!quoted && c == QLatin1Char(')'))
            --depth;
        if (!quoted && depth == 0 && c == sep) {
            out.append(current);
            current.clear();
            continue;
        }
        current += c;
    }
    if (quoted || depth != 0)
        return std::nullopt;
    // The last piece has no separator behind it and is added here.
    out.append(current);
    return out;
}

// A list element or or-filter value: unquoted as written, or the text inside
// double quotes with backslash escapes; reserved characters need the quotes.
std::optional<QString> unquote(const QString &text) {
    if (text.startsWith(QLatin1Char('"'))) {
        // The length check keeps a single quote character from counting as both the opening and
        // the closing one.
        if (text.size() < 2 || !text.endsWith(QLatin1Char('"')))
            return std::nullopt;
        QString out;
        for (qsizetype i = 1; i + 1 < text.size(); ++i) {
            QChar c = text.at(i);
            // The bound keeps an escape from taking the closing quote as its character. `"a\"b"`
            // comes out as a"b.
            if (c == QLatin1Char('\\') && i + 2 < text.size())
                c = text.at(++i);
            out += c;
        }
        return out;
    }
    // The colon is reserved too, so a timestamp in an or-filter or an in-list has to be quoted.
    for (QChar c : text)
        if (QStringLiteral(",:()\"").contains(c))
            return std::nullopt;
    return text;
}

std::optional<QDateTime> asTime(const QString &text) {
    const QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    return t.isValid() ? std::optional<QDateTime>(t) : std::nullopt;
}

// -1, 0, 1; nullopt when the row's value is null.
std::optional<int> compare(const QString &column, const QJsonValue &cell, const QString &value) {
    // As in SQL, null is neither equal, unequal, smaller nor greater. Callers must treat the
    // missing result as "no match" and not as 0.
    if (cell.isNull() || cell.isUndefined())
        return std::nullopt;
    // Numbers compare by value, so 9 comes before 10, which a text comparison would turn round.
    if (cell.isDouble()) {
        const double a = cell.toDouble(), b = value.toDouble();
        return a < b ? -1 : a > b ? 1 : 0;
    }
    if (cell.isBool()) {
        const QString a = cell.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        return a == value ? 0 : 1;
    }
    // "2024-05-01T10:00:00Z" and "2024-05-01T12:00:00+02:00" are equal here. When either side is
    // no valid time, the comparison falls through to plain text.
    if (timeColumns.contains(column)) {
        const auto a = asTime(cell.toString()), b = asTime(value);
        if (a && b)
            return *a < *b ? -1 : *a > *b ? 1 : 0;
    }
    const int c = cell.toString().compare(value);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

using Predicate = std::function<bool(const QJsonObject &)>;

// Builds the test for one filter, or returns nothing with the reason in `why`. `inList` says that
// the value stood inside or=(...), where reserved characters need quotes; the value of a plain
// parameter is taken literally. The predicates capture their operands by value because they
// outlive the strings they are parsed from.
std::optional<Predicate> condition(const QString &column, const QString &op, const QString &value, bool inList,
                                   QString *why) {
    // Null has its own operator because the comparison operators below reject null cells.
    if (op == QLatin1String("is")) {
        if (value == QLatin1String("null"))
            return Predicate([column](const QJsonObject &row) { return row.value(column).isNull(); });
        if (value == QLatin1String("true") || value == QLatin1String("false"))
            return Predicate([column, value](const QJsonObject &row) {
                // The type is checked first because toBool() gives false for a null cell, which
                // "is.false" would otherwise match.
                return row.value(column).isBool() && row.value(column).toBool() == (value == QLatin1String("true"));
            });
        *why = QStringLiteral("is takes null, true or false");
        return std::nullopt;
    }
    if (op == QLatin1String("in")) {
        if (!value.startsWith(QLatin1Char('(')) || !value.endsWith(QLatin1Char(')'))) {
            *why = QStringLiteral("in takes a parenthesised list");
            return std::nullopt;
        }
        // List items are unquoted whatever `inList` says, since commas separate them in either
        // place: `in.("a,b",c)` holds the two values a,b and c.
        const auto items = splitTop(value.mid(1, value.size() - 2), QLatin1Char(','));
        if (!items) {
            *why = QStringLiteral("unbalanced quotes in a list");
            return std::nullopt;
        }
        QStringList values;
        for (const QString &item : *items) {
            const auto v = unquote(item);
            if (!v) {
                *why = QStringLiteral("unexpected reserved character in \"") + item + QLatin1Char('"');
                return std::nullopt;
            }
            values.append(*v);
        }
        // A null cell yields no comparison result, which is not equal to 0, so it matches no item
        // of the list.
        return Predicate([column, values](const QJsonObject &row) {
            for (const QString &v : values)
                if (compare(column, row.value(column), v) == 0)
                    return true;
            return false;
        });
    }
    QString operand = value;
    if (inList) {
        const auto v = unquote(value);
        if (!v) {
            *why = QStringLiteral("unexpected reserved character in \"") + value + QLatin1Char('"');
            return std::nullopt;
        }
        operand = *v;
    }
    static const QStringList ops{QStringLiteral("eq"), QStringLiteral("neq"), QStringLiteral("gt"),
                                 QStringLiteral("gte"), QStringLiteral("lt"), QStringLiteral("lte")};
    // Unknown operators are turned away while the query is parsed, so they fail even on an empty
    // table. The predicate below relies on this: whatever is none of its five named operators must
    // be "lte".
    if (!ops.contains(op)) {
        *why = QStringLiteral("unknown operator ") + op;
        return std::nullopt;
    }
    return Predicate([column, op, operand](const QJsonObject &row) {
        const auto c = compare(column, row.value(column), operand);
        // A null cell fails "neq" as well: account_id=neq.x does not return rows without an
        // account.
        if (!c)
            return false;
        if (op == QLatin1String("eq"))
            return *c == 0;
        if (op == QLatin1String("neq"))
            return *c != 0;
        if (op == QLatin1String("gt"))
            return *c > 0;
        if (op == QLatin1String("gte"))
            return *c >= 0;
        if (op == QLatin1String("lt"))
            return *c < 0;
        return *c <= 0;
    });
}

} // namespace

QString SimDatabase::timestamp(double epochSeconds) {
    // QDateTime carries milliseconds only, so the six-digit fraction is appended by hand. 1.5
    // seconds are 1500000 microseconds: the date part ends in "00:00:01.", then come "500000" and
    // the UTC offset.
    const qint64 micros = qint64(epochSeconds * 1e6);
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(micros / 1000, QTimeZone::utc());
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.")) + QString::asprintf("%06lld", micros % 1000000) +
           QStringLiteral("+00:00");
}

SimDatabase::SimDatabase(const SimData &data, qint64 now) {
    // Organisations and users are taken by position, so their order in SimData decides who owns
    // which row. value() gives an empty id when an entry is absent.
    const QString harbor = data.orgs.value(0).id, solo = data.orgs.value(1).id;
    const QString ada = data.users.value(0).id, ben = data.users.value(1).id, cleo = data.users.value(2).id;
    const double h = 3600;
    // A time `offset` seconds from now, negative for the past. The added fraction gives the seeded
    // times microsecond digits, which clients have to be able to parse.
    auto at = [now](double offset) -> QJsonValue { return timestamp(double(now) + offset + 0.123456); };
    const QJsonValue null = QJsonValue::Null;

    // In each table the first row must name every column, with null written out, since select()
    // learns the columns from that row. Each row also needs its org_id, or no user sees it.
    m_tables[QStringLiteral("accounts")] = {
        {{"account_id", "acc-harbor-ig"}, {"username", "harborfarm"}, {"active", true}, {"platform", "instagram"}, {"org_id", harbor}},
        {{"account_id", "acc-harbor-tt"}, {"username", null}, {"active", true}, {"platform", "tiktok"}, {"org_id", harbor}},
        {{"account_id", "acc-harbor-old"}, {"username", "Archive"}, {"active", false}, {"platform", "instagram"}, {"org_id", harbor}},
        {{"account_id", "acc-solo-ig"}, {"username", "cleostudio"}, {"active", true}, {"platform", "instagram"}, {"org_id", solo}},
    };
    // Fills in what the sample jobs have in common; rows that differ are changed by index after
    // the list.
    auto job = [&](const char *id, const char *account, const char *kind, QJsonValue caption, const char *state,
                   QJsonValue scheduled, QJsonValue created, const QString &by, const QString &org) {
        return QJsonObject{{"id", id}, {"account_id", account}, {"kind", kind}, {"caption", caption},
                           {"state", state}, {"scheduled_at", scheduled}, {"error_detail", null},
                           {"created_by", by}, {"platform", "instagram"}, {"device_name", "Harbor iPhone 1"},
                           {"created_at", created}, {"org_id", org}, {"revision", 1}};
    };
    // The rows include captions that are null or only white space, jobs without a schedule, and
    // job-108, which has no creation time either, so filters and sorting meet nulls.
    Table jobs = {
        job("job-101", "acc-harbor-ig", "image", "Fresh eggs this morning", "pending_approval", at(24 * h), at(-3 * h), ada, harbor),
        job("job-102", "acc-harbor-ig", "reel", "   \n", "pending_approval", null, at(-2 * h), ben, harbor),
        job("job-103", "acc-harbor-tt", "carousel", "Spring lambs, part 2", "draft", null, at(-5 * h), ada, harbor),
        job("job-104", "acc-harbor-ig", "image", "Market day", "failed", at(-20 * h), at(-26 * h), ben, harbor),
        job("job-105", "acc-harbor-tt", "story", null, "approved", at(2 * h), at(-30 * h), ada, harbor),
        job("job-106", "acc-harbor-ig", "image", "Open barn weekend", "published", at(-48 * h), at(-72 * h), ada, harbor),
        job("job-107", "acc-harbor-ig", "reel", "Milking at dawn", "queued", at(6 * h), at(-1 * h), ben, harbor),
        job("job-108", "acc-harbor-tt", "story", null, "draft", null, null, ben, harbor),
        job("job-109", "acc-harbor-ig", "image", "Harvest recap", "published", at(-20 * 24 * h), at(-21 * 24 * h), ada, harbor),
        job("job-201", "acc-solo-ig", "image", "Studio light", "pending_approval", null, at(-4 * h), cleo, solo),
    };
    // The indexes are positions in the list above: 3 is job-104, the failed one, and 9 is job-201.
    // A row inserted before them shifts both.
    jobs[3].insert("error_detail", "The phone lost its session while posting.");
    jobs[9].insert("device_name", "Solo Pixel");
    // This stores a copy, so changes to the local list after this line do not reach the table.
    m_tables[QStringLiteral("jobs")] = jobs;
    seedReviewJobs(data, now);
    // The first account has publishes 1, 5 and 30 hours ago, so a count over the last 24 hours
    // finds two of its three.
    m_tables[QStringLiteral("account_publishes")] = {
        {{"account_id", "acc-harbor-ig"}, {"published_at", at(-1 * h)}, {"org_id", harbor}},
        {{"account_id", "acc-harbor-ig"}, {"published_at", at(-5 * h)}, {"org_id", harbor}},
        {{"account_id", "acc-harbor-ig"}, {"published_at", at(-30 * h)}, {"org_id", harbor}},
        {{"account_id", "acc-harbor-tt"}, {"published_at", at(-2 * h)}, {"org_id", harbor}},
        {{"account_id", "acc-solo-ig"}, {"published_at", at(-3 * h)}, {"org_id", solo}},
    };
    // The order by id is not the order by time: 4714 lies 50 hours back, before 4711 at 20 hours.
    // A client that needs the newest event must sort by ts.
    m_tables[QStringLiteral("audit_events")] = {
        {{"id", 4711}, {"ts", at(-20 * h)}, {"action", "failed"}, {"account_id", "acc-harbor-ig"}, {"job_id", "job-104"}, {"org_id", harbor}},
        {{"id", 4712}, {"ts", at(-19 * h)}, {"action", "device_needs_review"}, {"account_id", null}, {"job_id", "job-104"}, {"org_id", harbor}},
        {{"id", 4713}, {"ts", at(-48 * h)}, {"action", "published"}, {"account_id", "acc-harbor-ig"}, {"job_id", "job-106"}, {"org_id", harbor}},
        {{"id", 4714}, {"ts", at(-50 * h)}, {"action", "failed"}, {"account_id", "acc-harbor-tt"}, {"job_id", "job-105"}, {"org_id", harbor}},
        {{"id", 4801}, {"ts", at(-6 * h)}, {"action", "failed"}, {"account_id", "acc-solo-ig"}, {"job_id", "job-201"}, {"org_id", solo}},
    };
}

// Rows go out whole, for all organisations and with org_id and revision, so that restore() can
// bring back the same tables.
QJsonObject SimDatabase::state() const {
    QJsonObject out;
    for (auto it = m_tables.cbegin(); it != m_tables.cend(); ++it) {
        QJsonArray rows;
        for (const QJsonObject &row : it.value())
            rows.append(row);
        out.insert(it.key(), rows);
    }
    return out;
}

void SimDatabase::restore(const QJsonObject &tables) {
    // A table named here replaces the present one entirely; the others keep their rows. Entries
    // that are no objects are skipped, and a value that is no array leaves its table empty.
    for (auto it = tables.constBegin(); it != tables.constEnd(); ++it) {
        Table rows;
        for (const QJsonValue &row : it.value().toArray())
            if (row.isObject())
                rows.append(row.toObject());
        m_tables.insert(it.key(), rows);
    }
}

void SimDatabase::install(PortalSim &sim) {
    // The handler keeps `this` and a reference to `sim`, so both must live as long as the route
    // can be called.
    sim.routePrefix("GET", QStringLiteral("/rest/v1/"), [this, &sim](const SimRequest &r) { return get(sim, r); });
}

// The pointer leads into the live table and is good only until the table's rows are added, removed
// or replaced. The search covers all organisations, so a caller acting for a user has to compare
// org_id itself.
QJsonObject *SimDatabase::job(const QString &id) {
    for (QJsonObject &row : m_tables[QStringLiteral("jobs")])
        if (row.value(QLatin1String("id")).toString() == id)
            return &row;
    return nullptr;
}

// Empty when no account has this id; callers must not take that for an organisation.
QString SimDatabase::orgOfAccount(const QString &accountId) const {
    for (const QJsonObject &row : m_tables.value(QStringLiteral("accounts")))
        if (row.value(QLatin1String("account_id")).toString() == accountId)
            return row.value(QLatin1String("org_id")).toString();
    return {};
}

SimResponse SimDatabase::get(PortalSim &sim, const SimRequest &request) const {
    if (!sim.apikeyOk(request))
        return SimResponse::json(401, {{"message", "Invalid API key"}, {"hint", "Double check your Supabase `anon` or `service_role` API key."}});
    const SimUser *user = sim.userForBearer(request);
    // userForBearer() does not tell an unknown token from an expired one, so both get the same
    // answer.
    if (!user)
        return pgError(401, QStringLiteral("PGRST301"), QStringLiteral("JWT expired"));
    // "/rest/v1/" is nine characters long, so "/rest/v1/jobs" leaves "jobs". The number has to
    // change along with the prefix given in install().
    const QString table = QString::fromUtf8(QByteArray::fromPercentEncoding(request.rawPath.mid(9)));
    return select(table, request.rawQuery, user->orgId);
}

SimResponse SimDatabase::select(const QString &tableName, const QByteArray &rawQuery, const QString &orgId) const {
    if (!m_tables.contains(tableName))
        return pgError(404, QStringLiteral("PGRST205"),
                       QStringLiteral("Could not find the table 'public.") + tableName + QStringLiteral("' in the schema cache"));
    const Table &rows = m_tables[tableName];
    // An empty table has no known columns, so a query that names one gets the column error, while
    // a query without parameters gets an empty array.
    QStringList known = rows.isEmpty() ? QStringList() : rows.first().keys();
    // Hidden columns cannot be selected, filtered or sorted by; naming one is answered as if it
    // did not exist. The row itself still has them, and the visibility test below reads org_id
    // there.
    known.removeAll(QStringLiteral("org_id"));
    known.removeAll(QStringLiteral("revision"));
    return selectRows(tableName, rows, known, rawQuery,
                      [&orgId](const QJsonObject &row) { return row.value(QLatin1String("org_id")).toString() == orgId; });
}

// The whole query is parsed before a row is looked at, and the first bad parameter decides the
// error. Filters are joined by "and", also when a column comes twice:
// created_at=gte.A&created_at=lt.B selects a range.
SimResponse SimDatabase::selectRows(const QString &tableName, const Table &rows, const QStringList &known,
                                    const QByteArray &rawQuery, const std::function<bool(const QJsonObject &)> &visible) {
    QStringList columns = known;
    QList<Predicate> filters;
    QList<std::tuple<QString, bool, bool>> orders; // column, ascending, nulls first
    // -1 stands for no limit; limit=0 is valid and gives an empty array.
    int limit = -1;
    auto columnError = [&](const QString &c) {
        return pgError(400, QStringLiteral("42703"), QStringLiteral("column ") + tableName + QLatin1Char('.') + c +
                                                         QStringLiteral(" does not exist"));
    };
    auto parseError = [](const QString &what) {
        return pgError(400, QStringLiteral("PGRST100"), QStringLiteral("\"failed to parse filter (") + what + QStringLiteral(")\""));
    };

    for (const QByteArray &pair : rawQuery.split('&')) {
        if (pair.isEmpty())
            continue;
        // Pairs are split before decoding, so an encoded "&" or "=" stays part of the value.
        const qsizetype eq = pair.indexOf('=');
        const QString key = decode(eq >= 0 ? pair.left(eq) : pair);
        const QString value = decode(eq >= 0 ? pair.mid(eq + 1) : QByteArray());
        if (key == QLatin1String("select")) {
            // Only plain column names are taken; "*" ends in the column error. Leaving out the
            // parameter selects all known columns.
            columns = value.split(QLatin1Char(','));
            for (const QString &c : columns)
                if (!known.contains(c))
                    return columnError(c);
        } else if (key == QLatin1String("limit")) {
            bool ok = false;
            limit = value.toInt(&ok);
            if (!ok || limit < 0)
                return parseError(value);
        } else if (key == QLatin1String("order")) {
            for (const QString &term : value.split(QLatin1Char(','))) {
                const QStringList parts = term.split(QLatin1Char('.'));
                if (!known.contains(parts.value(0)))
                    return columnError(parts.value(0));
                const bool asc = parts.value(1, QStringLiteral("asc")) != QLatin1String("desc");
                // PostgreSQL's default: nulls come last ascending and first descending, unless the
                // third part of the term says otherwise.
                bool nullsFirst = !asc;
                if (parts.value(2) == QLatin1String("nullsfirst"))
                    nullsFirst = true;
                else if (parts.value(2) == QLatin1String("nullslast"))
                    nullsFirst = false;
                else if (parts.size() > 2)
                    return parseError(term);
                orders.append({parts.value(0), asc, nullsFirst});
            }
        } else if (key == QLatin1String("or")) {
            if (!value.startsWith(QLatin1Char('(')) || !value.endsWith(QLatin1Char(')')))
                return parseError(value);
            const auto items = splitTop(value.mid(1, value.size() - 2), QLatin1Char(','));
            if (!items)
                return parseError(value);
            QList<Predicate> any;
            for (const QString &item : *items) {
                // Only the first two dots separate, so the value may hold more: "username.eq.a.b"
                // is column username, operator eq, value a.b.
                const qsizetype d1 = item.indexOf(QLatin1Char('.'));
                const qsizetype d2 = item.indexOf(QLatin1Char('.'), d1 + 1);
                if (d1 < 0 || d2 < 0)
                    return parseError(item);
                const QString column = item.left(d1);
                if (!known.contains(column))
                    return columnError(column);
                QString why;
                const auto p = condition(column, item.mid(d1 + 1, d2 - d1 - 1), item.mid(d2 + 1), true, &why);
                if (!p)
                    return parseError(why);
                any.append(*p);
            }
            // The group becomes a single filter that holds when one of its conditions does. The
            // list is captured by value because it ends with this branch.
            filters.append([any](const QJsonObject &row) {
                return std::any_of(any.begin(), any.end(), [&](const Predicate &p) { return p(row); });
            });
        } else {
            // Every other key is taken for a column, so a parameter not handled above, such as
            // "offset", gets the column error.
            if (!known.contains(key))
                return columnError(key);
            // "eq.draft" splits into the operator eq and the value draft; later dots belong to the
            // value.
            const qsizetype dot = value.indexOf(QLatin1Char('.'));
            if (dot < 0)
                return parseError(value);
            QString why;
            const auto p = condition(key, value.left(dot), value.mid(dot + 1), false, &why);
            if (!p)
                return parseError(why);
            filters.append(*p);
        }
    }

    Table out;
    for (const QJsonObject &row : rows) {
        // Rows of others are dropped before sorting and cutting, so they neither take up places
        // under the limit nor show in the answer.
        if (!visible(row))
            continue;
        if (std::all_of(filters.begin(), filters.end(), [&](const Predicate &p) { return p(row); }))
            out.append(row);
    }
    // The sort is stable: rows equal in all order terms keep their table order, and so does the
    // whole result when no order was asked for.
    std::stable_sort(out.begin(), out.end(), [&](const QJsonObject &a, const QJsonObject &b) {
        for (const auto &[column, asc, nullsFirst] : orders) {
            const QJsonValue va = a.value(column), vb = b.value(column);
            // The direction is not looked at here, because nullsFirst was already worked out from
            // it.
            if (va.isNull() != vb.isNull())
                return va.isNull() == nullsFirst;
            if (va.isNull())
                continue;
            // compare() takes its right side as text, and toString() is empty for a number.
            // Seventeen significant digits bring a double back exactly.
            const auto c = compare(column, va, vb.isDouble() ? QString::number(vb.toDouble(), 'g', 17) : vb.toString());
            if (c && *c != 0)
                return asc ? *c < 0 : *c > 0;
        }
        return false;
    });
    // Cutting comes after sorting, so the limit keeps the first rows in the requested order.
    if (limit >= 0 && out.size() > limit)
        out.resize(limit);
    QJsonArray answer;
    for (const QJsonObject &row : out) {
        QJsonObject picked;
        for (const QString &c : columns)
            picked.insert(c, row.value(c));
        answer.append(picked);
    }
    return SimResponse::rows(200, answer);
}

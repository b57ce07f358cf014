// The portal in --hostile mode: organisation names, e-mail addresses, account
// names, captions, device names, errors, audit actions and machine names are
// markup, right-to-left and zero-width marks, 10,000 characters, 64 KiB or
// nothing, emoji, huge characters, controls and line breaks (an organisation
// name is one word of 2,000 letters); times and numbers sit at the edges; a few rows carry a
// value of the wrong type for a strict reader to refuse. Ids, the sign-in's
// own answers and most states stay as they are, so signing in and the review
// pages still work. Everything follows from the seed.
#include "PortalSim.h"
#include "SimAppcast.h"
#include "SimDatabase.h"
#include "SimMachineApi.h"

#include "HostileValues.h"

#include <QJsonArray>
#include <QUuid>

SimData SimData::hostile(const HostileValues &h) {
    SimData d = standard();
    for (int i = 0; i < d.orgs.size(); ++i)
        d.orgs[i].name = h.textFor(i + 1, d.orgs[i].name);
    for (int i = 0; i < d.users.size(); ++i)
        d.users[i].email = h.textFor(i, d.users[i].email);
    return d;
}

void SimDatabase::makeHostile(const HostileValues &h, bool readable) {
    // Times a backend could hold: far ahead, far back, no offset, not a time.
    const QStringList oddTimes{QStringLiteral("9999-12-31T23:59:59.999999+00:00"),
                               QStringLiteral("0001-01-01T00:00:00+00:00"), QStringLiteral("2024-02-30T25:61:00"),
                               QStringLiteral("not a time"), QString(), QStringLiteral("1970-01-01T00:00:00+00:00")};
    int i = 0;
    for (QJsonObject &row : m_tables[QStringLiteral("accounts")]) {
        if (row.value("username").isString())
            row.insert("username", h.textFor(i, row.value("username").toString()));
        if (i == 1)
            row.insert("platform", h.textFor(i + 7, row.value("platform").toString()));
        if (i == 2 && !readable)
            row.insert("active", HostileValues::wrongType(row.value("active")));
        ++i;
    }
    i = 0;
    // The posts that wait for a decision carry captions that push a row's
    // buttons away where a page does not bound them: 10,000 line breaks,
    // 64 KiB, one huge character.
    const HostileValues::Kind waiting[] = {HostileValues::Kind::lineBreaks, HostileValues::Kind::long64k,
                                           HostileValues::Kind::hugeMarks};
    int pending = 0;
    for (QJsonObject &row : m_tables[QStringLiteral("jobs")]) {
        row.insert("caption", h.textFor(i, row.value("caption").toString(QStringLiteral("Caption"))));
        if (row.value("state").toString() == QLatin1String("pending_approval"))
            row.insert("caption", HostileValues::text(waiting[pending++ % std::size(waiting)],
                                                      row.value("caption").toString()));
        // Offsets that spread the kinds: ten rows show every one of them.
        row.insert("error_detail", h.textFor(i + 10, QStringLiteral("The phone lost its session.")));
        row.insert("device_name", h.textFor(i + 12, row.value("device_name").toString()));
        if (i % 5 == 3)
            row.insert("platform", h.textFor(i + 3, row.value("platform").toString()));
        if (i % 7 == 4)
            row.insert("kind", h.textFor(i + 4, row.value("kind").toString()));
        if (i % 7 == 5)
            row.insert("state", h.textFor(i + 5, row.value("state").toString()));
        if (i % 4 == 2)
            row.insert("scheduled_at", oddTimes.at(i / 4 % oddTimes.size()));
        if (i % 6 == 1)
            row.insert("created_at", oddTimes.at((i / 6 + 2) % oddTimes.size()));
        if (i == 8 && !readable)
            row.insert("caption", HostileValues::wrongType(row.value("caption")));
        if (i == 12 && !readable)
            row.insert("created_by", HostileValues::wrongType(row.value("created_by")));
        ++i;
    }
    i = 0;
    for (QJsonObject &row : m_tables[QStringLiteral("account_publishes")]) {
        if (i == 1)
            row.insert("published_at", oddTimes.first());
        ++i;
    }
    i = 0;
    for (QJsonObject &row : m_tables[QStringLiteral("audit_events")]) {
        row.insert("action", h.textFor(i, row.value("action").toString()));
        if (i == 1)
            row.insert("id", HostileValues::negativeZero);
        else if (i == 3)
            row.insert("id", 9007199254740993.0);
        else if (i == 4 && !readable)
            row.insert("id", 1e308);
        if (i == 2 && !readable)
            row.insert("ts", HostileValues::wrongType(row.value("ts")));
        ++i;
    }
}

void SimMachineApi::makeHostile(const HostileValues &h) {
    for (int i = 0; i < m_orgs.size(); ++i)
        if (m_orgs[i].value("name").toString() == QLatin1String("Cleo Labs"))
            m_orgs[i].insert("name", HostileValues::text(HostileValues::Kind::longWord, QStringLiteral("Cleo Labs")));
    const QString harbor = m_orgs.value(0).value("id").toString();
    // Ids from the seed, so a run serves the same rows every time.
    const QUuid space(QStringLiteral("{6f1c2b0e-3a4d-4c5e-9f60-7a8b9c0d1e2f}"));
    for (int k = 0; k < 4; ++k)
        addMachine(harbor, h.textFor(k + 3, QStringLiteral("Back-room Mac")),
                   QUuid::createUuidV5(space, QStringLiteral("hostile %1 %2").arg(h.seed()).arg(k))
                       .toString(QUuid::WithoutBraces));
}

void PortalSim::makeHostile(const SimRequest &request, SimResponse &response) const {
    if (!m_hostile || request.path.startsWith(QLatin1String("/_sim/")))
        return;
    bool isJson = false;
    for (const auto &header : response.headers)
        isJson |= header.first == "Content-Type" && header.second == "application/json";
    if (!isJson)
        return;
    QJsonObject body = QJsonDocument::fromJson(response.body).object();
    response.body = HostileValues::spelled(response.body);
    if (body.isEmpty())
        return;
    bool changed = false;
    // The sentences of refusals; the answers of a successful sign-in stay
    // as they are.
    for (const char *key : {"error", "error_description", "message", "msg", "hint"}) {
        const QJsonValue v = body.value(QLatin1String(key));
        if (v.isString()) {
            body.insert(QLatin1String(key), m_hostile->textAt(request.path + QLatin1Char(' ') + QLatin1String(key),
                                                              v.toString()));
            changed = true;
        }
    }
    if (changed)
        response.body = HostileValues::spelled(QJsonDocument(body).toJson(QJsonDocument::Compact));
}

void SimAppcast::makeHostile(const HostileValues &h) {
    // XML cannot carry most control characters at all: those would only make
    // the feed unreadable, which is a case of its own.
    const auto xml = [](const QString &text) {
        QString out;
        for (QChar c : text)
            if (c.unicode() >= 0x20 || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
                out += c;
        return out.toHtmlEscaped();
    };
    QString items;
    for (int k = 0; k < 3; ++k)
        items += QStringLiteral("<item><title>") + xml(h.textFor(k, QStringLiteral("Tovrel 999"))) +
                 QStringLiteral("</title><description>") + xml(h.textFor(k + 1, QStringLiteral("Release notes"))) +
                 QStringLiteral("</description><pubDate>Mon, 01 Jan 2024 00:00:00 GMT</pubDate>"
                                "<enclosure url=\"https://127.0.0.1/tovrel-999.tar.gz\" sparkle:version=\"") +
                 (k == 2 ? QStringLiteral("18446744073709551616") : QStringLiteral("999")) +
                 QStringLiteral("\" sparkle:shortVersionString=\"") +
                 (k == 0 ? QStringLiteral("999.0") : xml(h.textFor(k + 2, QStringLiteral("999.0")))) +
                 QStringLiteral("\" length=\"") + (k == 1 ? QStringLiteral("1e308") : QStringLiteral("1024")) +
                 QStringLiteral("\" type=\"application/octet-stream\"/></item>");
    m_feed = (QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\" "
                             "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel><title>") +
              xml(h.textFor(5, QStringLiteral("Tovrel"))) + QStringLiteral("</title>") + items +
              QStringLiteral("</channel></rss>\n"))
                 .toUtf8();
}

/*
 * Turns the XML of an update feed into a list of items and decides whether one of them is newer
 * than the version in use. parse feeds the XML tokens to an ItemReader, which gathers an item's
 * fields as elements close and builds the item when its enclosure opens. decide takes such a list,
 * drops items for other systems, picks the newest of the rest and compares it with the current
 * version. Both comparisons go through isNewer, which looks at the short version first and at the
 * build only when the short versions are equal. The parsers for numbers, dates and versions return
 * an empty optional for text they don't accept.
 */
#include "settings/Appcast.h"

#include "core/LeapSecond.h"
#include "platform/OwnXmlMarkup.h"

#include <QHash>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <limits>

namespace tovrel {

// parserMessage is read for the malformed kind alone; parse leaves it empty for noItems.
QString AppcastError::description() const {
    if (kind == Kind::malformed)
        return QStringLiteral("the appcast is not valid XML: ") + parserMessage;
    return QStringLiteral("the appcast parsed but holds no usable update item (every item lacks an enclosure)");
}

namespace Appcast {

namespace {

QString trimmed(const QString &text) { return text.trimmed(); }

// The state of one parse: items are assembled the moment their enclosure
// opens, from what the item has shown up to then.
class ItemReader {
public:
    // In document order, which matters to decide: of two equally new items the earlier one wins.
    QList<AppcastItem> items;

    // Cuts a prefix off, so "x:version" becomes "version". A name of colons alone leaves no pieces
    // and is returned as it stands. The result is a copy, so it outlives the reader's current
    // token.
    static QString localName(QStringView name) {
        const QList<QStringView> pieces = name.split(u':', Qt::SkipEmptyParts);
        return pieces.isEmpty() ? name.toString() : pieces.last().toString();
    }

    void start(const QString &name, const QXmlStreamAttributes &attributes) {
        if (name == u"item") {
            // Forgets the fields of the item before, so that an item without a title or date
            // doesn't inherit them.
            m_inItem = true;
            m_title.reset();
            m_description.reset();
            m_pubDate.reset();
            m_releaseNotesLink.reset();
            return;
        }
        // A feed's own title and description stand outside its items and must not be taken for an
        // item's.
        if (!m_inItem)
            return;
        // Text counts from the latest tag, so the white space between two elements never ends up
        // in a field.
        m_text.clear();
        if (name == u"releaseNotesLink") {
            m_releaseNotesLink.reset();
        } else if (name == u"enclosure") {
            // Keyed by local name: when two attributes differ only by prefix, the later one in the
            // tag replaces the earlier.
            QHash<QString, QString> merged;
            for (const QXmlStreamAttribute &a : attributes)
                merged.insert(localName(a.qualifiedName()), a.value().toString());
            finishItem(merged);
        }
    }

    void end(const QString &name) {
        if (name == u"item") {
            m_inItem = false;
            return;
        }
        if (!m_inItem)
            return;
        // A field that occurs twice in an item keeps its last value. An unreadable pubDate leaves
        // the date empty and the item stays usable.
        if (name == u"title")
            m_title = trimmed(m_text);
        else if (name == u"description")
            m_description = trimmed(m_text);
        else if (name == u"pubDate")
            m_pubDate = parseRFC822(trimmed(m_text));
        else if (name == u"releaseNotesLink")
            m_releaseNotesLink = trimmed(m_text);
        m_text.clear();
    }

    // Appends, since the reader may hand over one run of text in several tokens.
    void characters(QStringView text) {
        if (m_inItem)
            m_text += text;
    }

private:
    // Strict mode refuses malformed addresses instead of repairing them, and empty text gives no
    // URL.
    static std::optional<QUrl> url(const QString &text) {
        const QUrl u(text, QUrl::StrictMode);
        if (!u.isValid() || text.isEmpty())
            return std::nullopt;
        return u;
    }

    // An enclosure without a valid url attribute adds no item, and a feed where that holds for all
    // of them ends as noItems. The gathered fields are not reset here, so a second enclosure in
    // the same item adds a second entry with the same title, date and notes.
    void finishItem(const QHash<QString, QString> &merged) {
        const auto at = [&](const char *key) -> std::optional<QString> {
            const auto it = merged.constFind(QLatin1String(key));
            return it == merged.cend() ? std::nullopt : std::optional<QString>(*it);
        };
        const std::optional<QString> address = at("url");
        if (!address)
            return;
        const std::optional<QUrl> download = url(*address);
        if (!download)
            return;
        AppcastItem item;
        item.downloadURL = *download;
        const std::optional<QString> shortString = at("shortVersionString");
        const std::optional<QString> version = at("version");
        // The short version falls back to the version attribute, then to the title read so far,
        // then to an empty string. With version "42" alone, both shortVersion and build are "42".
        item.shortVersion = shortString ? *shortString : version ? *version : m_title.value_or(QString());
        item.build = version;
        item.publishedAt = m_pubDate;
        item.releaseNotesText = m_description;
        if (m_releaseNotesLink)
            item.releaseNotesURL = url(*m_releaseNotesLink);
        // A length that is no whole number leaves downloadLength empty but keeps the item.
        if (const std::optional<QString> length = at("length"))
            item.downloadLength = parseInt64(*length);
        item.downloadType = at("type");
        item.os = at("os");
        items.append(std::move(item));
    }

    bool m_inItem = false;
    QString m_text;
    std::optional<QString> m_title;
    std::optional<QString> m_description;
    std::optional<QDateTime> m_pubDate;
    std::optional<QString> m_releaseNotesLink;
};

// Composed form and whole code points: an "é" written as one character equals an "e" followed by a
// combining accent, and characters beyond 16 bits sort by their code point rather than by their
// surrogates.
QList<uint> scalars(const QString &s) { return s.normalized(QString::NormalizationForm_C).toUcs4(); }

// Gives 0 to 99, or -1 for anything but exactly two ASCII digits; callers must test for the -1.
// isDigit also accepts digits of other scripts, hence the extra bound.
int twoDigits(QStringView s) {
    if (s.size() != 2 || !s[0].isDigit() || !s[1].isDigit() || s[0].unicode() > '9' || s[1].unicode() > '9')
        return -1;
    return (s[0].unicode() - '0') * 10 + (s[1].unicode() - '0');
}

// False for empty text, so callers need no separate check.
bool asciiDigits(QStringView s) {
    for (QChar c : s)
        if (c.unicode() < '0' || c.unicode() > '9')
            return false;
    return !s.isEmpty();
}

// Accepts the four names in upper case, or a sign and four digits: "+0530" gives 5 * 3600 + 30 *
// 60 = 19800, "-0800" gives -28800.
std::optional<int> zoneOffsetSeconds(QStringView zone) {
    if (zone == u"GMT" || zone == u"UT" || zone == u"UTC" || zone == u"Z")
        return 0;
    if (zone.size() != 5 || (zone[0] != u'+' && zone[0] != u'-') || !asciiDigits(zone.mid(1)))
        return std::nullopt;
    const int hours = twoDigits(zone.mid(1, 2));
    const int minutes = twoDigits(zone.mid(3, 2));
    if (hours > 23 || minutes > 59)
        return std::nullopt;
    const int seconds = hours * 3600 + minutes * 60;
    // No zone on Earth is further from UTC than 14 hours, and a time zone
    // made with more is invalid: such a date is no date.
    if (seconds > 14 * 3600)
        return std::nullopt;
    return zone[0] == u'-' ? -seconds : seconds;
}

} // namespace

// In lower case, as decide lowers an item's os before it compares.
QString systemWord() {
#ifdef Q_OS_MACOS
    return QStringLiteral("macos");
#else
    return QStringLiteral("linux");
#endif
}

// Decimal digits with an optional sign; empty text, a lone sign, spaces or a value outside 64 bits
// give nothing.
std::optional<qint64> parseInt64(QStringView text) {
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        i = 1;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulate towards the negative side, which holds one more value.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Tests before multiplying, as signed overflow is undefined. Division rounds towards zero,
        // so for digit 8 the bound is -922337203685477580, and that value may still take the 8 and
        // land exactly on the lowest number. For digit 9 the bound is -922337203685477579, and the
        // same value is refused.
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The lowest number has no positive counterpart, so 9223372036854775808 is refused while
        // -9223372036854775808 is accepted.
        if (value == lowest)
            return std::nullopt;
        value = -value;
    }
    return value;
}

std::optional<QDateTime> parseRFC822(const QString &text) {
    static const QStringList days = {QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"), QStringLiteral("Thu"), QStringLiteral("Fri"), QStringLiteral("Sat"), QStringLiteral("Sun")};
    static const QStringList months = {QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"), QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"),
                                       QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"), QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
    // "Tue, 10 Jun 2025 12:00:00 +0000": five fields after the comma.
    const QStringView all(text);
    // The day name has to be a known one but is not checked against the date.
    if (all.size() < 5 || all.mid(3, 2) != u", " || !days.contains(all.left(3).toString(), Qt::CaseInsensitive))
        return std::nullopt;
    // Empty pieces are kept, so a doubled space makes a sixth field and the date is refused.
    const QList<QStringView> fields = all.mid(5).split(u' ');
    if (fields.size() != 5)
        return std::nullopt;
    const QStringView dayText = fields[0];
    if (dayText.size() < 1 || dayText.size() > 2 || !asciiDigits(dayText))
        return std::nullopt;
    const int day = dayText.toInt();
    // Stays 0 when no month name matches, which the check after the loop relies on.
    int month = 0;
    for (int m = 0; m < months.size(); ++m)
        if (fields[1].compare(months[m], Qt::CaseInsensitive) == 0)
            month = m + 1;
    if (month == 0 || fields[2].size() != 4 || !asciiDigits(fields[2]))
        return std::nullopt;
    const int year = fields[2].toInt();
    const QList<QStringView> clock = fields[3].split(u':');
    if (clock.size() != 2 && clock.size() != 3)
        return std::nullopt;
    const int hour = twoDigits(clock[0]);
    const int minute = twoDigits(clock[1]);
    // Seconds may be left out and then count as 0. 60 passes the range check here and is judged
    // once the minute is known in UTC.
    const int second = clock.size() == 3 ? twoDigits(clock[2]) : 0;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60)
        return std::nullopt;
    const std::optional<int> offset = zoneOffsetSeconds(fields[4]);
    // Catches days that the month doesn't have, such as 31 Feb; until here the day was only known
    // to be one or two digits.
    const QDate date(year, month, day);
    if (!offset || !date.isValid())
        return std::nullopt;
    // Built without the seconds because QTime has no second 60. Adding them afterwards turns
    // 23:59:60 into 00:00:00 of the next day, still in the zone the text named.
    const QDateTime minuteStart(date, QTime(hour, minute), QTimeZone(*offset));
    if (second == 60 && !LeapSecond::mayEnd(minuteStart.toSecsSinceEpoch()))
        return std::nullopt;
    // A leap second is the instant after 23:59:59, as in every time reader.
    return minuteStart.addSecs(second);
}

namespace {
// One running total per thread, so concurrent parses need no lock and don't see each other's
// bytes.
thread_local qint64 bytesParsed = 0;
} // namespace

qint64 parsedBytes() {
    return bytesParsed;
}

Result<QList<AppcastItem>> parse(const QByteArray &data) {
    // Counted before reading, so feeds that fail to parse are included.
    bytesParsed += data.size();
    ItemReader reader;
    QXmlStreamReader xml(data);
    // Names are matched as written (prefix and all, then cut to the local
    // name); no namespace is resolved and no external entity is fetched.
    xml.setNamespaceProcessing(false);
    // A feed is what its bytes hold: a few hundred kilobytes of references to
    // an entity of its own would otherwise expand to gigabytes while read.
    OwnXmlMarkup::refuseExpansion(xml);
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        // Comes before the root element, so a refused feed is given up before any item is read. A
        // document type without such declarations is passed over.
        case QXmlStreamReader::DTD:
            if (OwnXmlMarkup::declaresAny(xml))
                return AppcastError{AppcastError::Kind::malformed,
                                    QStringLiteral("it declares entities or other markup of its own, which this app "
                                                   "does not read")}
                    .error();
            break;
        case QXmlStreamReader::StartElement:
            reader.start(ItemReader::localName(xml.qualifiedName()), xml.attributes());
            break;
        case QXmlStreamReader::EndElement:
            reader.end(ItemReader::localName(xml.qualifiedName()));
            break;
        case QXmlStreamReader::Characters:
            if (!xml.isCDATA())
                reader.characters(xml.text());
            break;
        default:
            break;
        }
    }
    // Checked before the items: a feed that breaks off halfway is malformed as a whole, even if
    // complete items were read from it.
    if (xml.hasError())
        return AppcastError{AppcastError::Kind::malformed, xml.errorString()}.error();
    if (reader.items.isEmpty())
        return AppcastError{AppcastError::Kind::noItems, {}}.error();
    return reader.items;
}

// "1.10" gives {1, 10}. One piece that is no number, as in "1.2b3" or the empty one in "1..2",
// makes the whole version non-numeric.
std::optional<QList<qint64>> numericVersion(const QString &version) {
    if (version.isEmpty())
        return std::nullopt;
    QList<qint64> numbers;
    for (QStringView piece : QStringView(version).split(u'.')) {
        const std::optional<qint64> n = parseInt64(piece);
        if (!n)
            return std::nullopt;
        numbers.append(*n);
    }
    return numbers;
}

// Missing places count as 0, so 1.2 equals 1.2.0 and 1.10 is greater than 1.9.
Ordering compareNumeric(const QList<qint64> &a, const QList<qint64> &b) {
    const qsizetype n = std::max(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const qint64 x = i < a.size() ? a[i] : 0;
        const qint64 y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x < y ? Ordering::less : Ordering::greater;
    }
    return Ordering::equal;
}

bool canonicallyEqual(const QString &a, const QString &b) { return scalars(a) == scalars(b); }

bool sortsBefore(const QString &a, const QString &b) { return scalars(a) < scalars(b); }

// Numbers are compared only when both versions are numeric; otherwise both are compared as text,
// the operands swapped so that an equal pair gives false.
bool isHigherVersion(const QString &a, const QString &b) {
    const auto na = numericVersion(a);
    const auto nb = numericVersion(b);
    if (na && nb)
        return compareNumeric(*na, *nb) == Ordering::greater;
    return sortsBefore(b, a);
}

// Strictly newer. With equal short versions, both builds must be present and a's must be higher; a
// missing build gives false. Equality here is of the text: "1.2" and "1.2.0" differ, go on to
// isHigherVersion, compare as equal there and give false without a look at the builds.
bool isNewer(const QString &aShort, const std::optional<QString> &aBuild, const QString &bShort,
             const std::optional<QString> &bBuild) {
    if (canonicallyEqual(aShort, bShort))
        return aBuild && bBuild && isHigherVersion(*aBuild, *bBuild);
    return isHigherVersion(aShort, bShort);
}

Decision decide(const QList<AppcastItem> &items, const QString &currentShortVersion,
                const std::optional<QString> &currentBuild, const QString &os) {
    // Points into items, which outlives it; the decision is made from the values it points to.
    const AppcastItem *best = nullptr;
    for (const AppcastItem &item : items) {
        // An item without an os suits every system. The match is by prefix on the lowered text, so
        // os must be passed in lower case.
        if (item.os && !item.os->toLower().startsWith(os))
            continue;
        if (!best || isNewer(item.shortVersion, item.build, best->shortVersion, best->build))
            best = &item;
    }
    if (!best || !isNewer(best->shortVersion, best->build, currentShortVersion, currentBuild))
        return Decision::upToDate();
    // The feed's own text comes first; the link to the notes stands in, as an encoded address,
    // only when the item had no description.
    std::optional<QString> notes = best->releaseNotesText;
    if (!notes && best->releaseNotesURL)
        notes = best->releaseNotesURL->toString(QUrl::FullyEncoded);
    return Decision::updateAvailable(best->shortVersion, best->downloadURL, notes);
}

} // namespace Appcast

} // namespace tovrel

#include "core/ShownText.h"

#include "core/Characters.h"
#include "core/CodePoints.h"

#include <algorithm>

namespace tovrel::ShownText {

namespace {

constexpr char16_t kEllipsis = 0x2026;
constexpr char16_t kFirstStrongIsolate = 0x2068;
constexpr char16_t kPopIsolate = 0x2069;

bool opensIsolate(char16_t c) {
    return c == 0x2066 || c == 0x2067 || c == kFirstStrongIsolate;
}

// Whether any code point of `text` runs right to left or is a directional
// mark: what can reorder the words around it.
bool directional(const QString &text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        switch (QChar::direction(c)) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirPDF:
        case QChar::DirRLI:
        case QChar::DirLRI:
        case QChar::DirFSI:
        case QChar::DirPDI:
            return true;
        default:
            break;
        }
    }
    return false;
}

} // namespace

bool breaksLine(char16_t c) {
    switch (c) {
    case 0x000A: // line feed
    case 0x000B: // vertical tab
    case 0x000C: // form feed
    case 0x000D: // carriage return
    case 0x0085: // next line
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
        return true;
    default:
        return false;
    }
}

QString capped(const QString &text, int characters, int lines) {
    characters = std::max(characters, 0);
    // Short and on one line: nothing to count, and no cluster can be long.
    if (text.size() <= std::min(characters, kClusterCodePoints) &&
        std::none_of(text.cbegin(), text.cend(), [](QChar c) { return breaksLine(c.unicode()); }))
        return text;
    QString out;
    qsizetype kept = 0; // text before here is in `out`
    const auto upTo = [&](qsizetype end) { return out + text.mid(kept, end - kept); };
    Characters::Walk walk(text);
    qsizetype start = 0;
    int shown = 0;
    int breaks = 0;
    for (qsizetype next = walk.next(); next > start; next = walk.next()) {
        const QStringView cluster = QStringView(text).mid(start, next - start);
        if (shown == characters)
            return upTo(start) + QChar(kEllipsis);
        if (breaksLine(cluster.front().unicode())) {
            if (++breaks >= lines)
                return upTo(start) + QChar(kEllipsis);
            // Every kind of break (a separator, a next line, a carriage
            // return with or without its line feed) is one line feed: the
            // one a label of several lines breaks at.
            out = upTo(start) + QLatin1Char('\n');
            kept = next;
        } else if (cluster.size() > kClusterCodePoints && CodePoints::count(cluster) > kClusterCodePoints) {
            return upTo(start) + cluster.first(CodePoints::endOfFirst(cluster, kClusterCodePoints)).toString() +
                   QChar(kEllipsis);
        }
        ++shown;
        start = next;
    }
    return kept == 0 ? text : upTo(text.size());
}

Whole whole(const QString &text) {
    Whole result;
    QString &out = result.text;
    qsizetype kept = 0; // text before here is in `out`
    const auto flush = [&](qsizetype end) { out.append(QStringView(text).mid(kept, end - kept)); };
    Characters::Walk walk(text);
    qsizetype start = 0;
    // The characters of what is shown, not of the text: a character cut
    // after its first code points is followed by an ellipsis, one more. So
    // what is shown never passes the bound, and is shown alike again.
    qsizetype shown = 0;
    qsizetype lines = 1;
    for (qsizetype next = walk.next(); next > start; next = walk.next()) {
        const QStringView cluster = QStringView(text).mid(start, next - start);
        if (shown == kWholeCharacters) {
            result.cutShort = true;
            break;
        }
        if (breaksLine(cluster.front().unicode())) {
            if (++lines > kWholeLines) {
                result.cutShort = true;
                break;
            }
            flush(start);
            out.append(QLatin1Char('\n'));
            kept = next;
        } else if (cluster.size() > kClusterCodePoints && CodePoints::count(cluster) > kClusterCodePoints) {
            if (shown + 2 > kWholeCharacters) {
                result.cutShort = true;
                break;
            }
            // The ellipsis says where marks were left out, and keeps what
            // follows from joining the cut character when it is read again.
            flush(start);
            out.append(cluster.first(CodePoints::endOfFirst(cluster, kClusterCodePoints)));
            out.append(QChar(kEllipsis));
            kept = next;
            result.marksLeftOut = true;
            ++shown;
        }
        ++shown;
        start = next;
    }
    if (kept == 0 && start == text.size())
        out = text;
    else
        flush(start);
    return result;
}

QStringList lines(const QString &text, Qt::SplitBehavior behavior) {
    QStringList out;
    qsizetype begin = 0;
    const auto take = [&](qsizetype end) {
        if (end > begin || behavior == Qt::KeepEmptyParts)
            out.append(text.mid(begin, end - begin));
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (!breaksLine(c))
            continue;
        take(i);
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        begin = i + 1;
    }
    take(text.size());
    return out;
}

QString oneLine(const QString &text, int characters) {
    characters = std::max(characters, 0);
    // Only as much is read as can show: no character the cut keeps takes
    // more than two code units for each of its code points, so past this
    // the text is cut whatever follows.
    const qsizetype most = (qsizetype(characters) + 1) * 2 * kClusterCodePoints;
    QString flat;
    flat.reserve(std::min(text.size(), most + 1));
    for (qsizetype i = 0; i < text.size() && flat.size() <= most; ++i) {
        if (!breaksLine(text.at(i).unicode())) {
            flat += text.at(i);
            continue;
        }
        // A run of breaks (a blank line, a carriage return and its line
        // feed, 10,000 of them) is one space.
        while (i + 1 < text.size() && breaksLine(text.at(i + 1).unicode()))
            ++i;
        flat += QLatin1Char(' ');
    }
    return capped(flat, characters, 1);
}

QString isolated(const QString &text) {
    return directional(text) ? fenced(text) : text;
}

QString fenced(const QString &text) {
    QString out;
    out.reserve(text.size() + 2);
    out += QChar(kFirstStrongIsolate);
    int open = 0;
    for (const QChar c : text) {
        if (opensIsolate(c.unicode())) {
            ++open;
        } else if (c.unicode() == kPopIsolate) {
            if (open == 0)
                continue; // would end the fence around the text
            --open;
        }
        out += c;
    }
    out += QString(open + 1, QChar(kPopIsolate));
    return out;
}

QString inSentence(const QString &text, int characters) {
    return isolated(oneLine(text, characters));
}

} // namespace tovrel::ShownText

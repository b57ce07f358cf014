#include "APIBase.h"

#include "TovrelAccount.h"

namespace tovrel::APIBase {

QString defaulted(const QString &text) {
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype from = 0, to = text.size();
    while (from < to && blank(text.at(from)))
        ++from;
    while (to > from && blank(text.at(to - 1)))
        --to;
    if (to > from)
        return text.mid(from, to - from);
    return TovrelAccount::webBase().toString();
}

} // namespace tovrel::APIBase

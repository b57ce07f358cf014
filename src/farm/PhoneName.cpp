#include "farm/PhoneName.h"

#include "farm/DeviceInfo.h"

namespace tovrel::PhoneName {

namespace {

// Code points that draw nothing although they are neither blank nor a format
// character: Unicode's default-ignorable letters and marks (the Hangul
// fillers, the variation selectors, the grapheme joiner, the Khmer inherent
// vowels, the Mongolian selectors) and the blank Braille pattern, which
// names are padded with to look empty.
bool isInvisibleOther(char32_t c) {
    return c == 0x034F || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 || (c >= 0x180B && c <= 0x180F) ||
           c == 0x2800 || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFFA0 ||
           (c >= 0xE0000 && c <= 0xE0FFF);
}

bool drawsNothing(char32_t c) {
    if (QChar::isSpace(c) || isInvisibleOther(c))
        return true;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

} // namespace

// Text below U+0300 has no combining mark and nothing that composes, so it is
// its own composed form: the fleet's usual names are compared as they are.
QString composed(const QString &name) {
    for (const QChar c : name) {
        if (c.unicode() >= 0x0300)
            return name.normalized(QString::NormalizationForm_C);
    }
    return name;
}

bool showsNothing(const QString &name) {
    const qsizetype size = name.size();
    for (qsizetype i = 0; i < size; ++i) {
        char32_t c = name.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < size && name.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(name.at(i), name.at(i + 1));
            ++i;
        }
        if (!drawsNothing(c))
            return false;
    }
    return true;
}

QString shown(const QString &name, const QString &key) { return showsNothing(name) ? key : name; }

QString shown(const DeviceInfo &device) { return shown(device.name, device.key); }

bool same(const QString &a, const QString &b) { return a == b || composed(a) == composed(b); }

qsizetype countNamed(const QList<DeviceInfo> &fleet, const QString &name) {
    const QString wanted = composed(name);
    qsizetype count = 0;
    for (const DeviceInfo &d : fleet)
        count += d.name == name || composed(d.name) == wanted ? 1 : 0;
    return count;
}

} // namespace tovrel::PhoneName

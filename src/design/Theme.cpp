/*
 * Builds the application's fonts, picks the symbol and colour that stand for a state, and loads
 * font files into Qt's font database. For the bundled text families a requested weight is first
 * narrowed to a face the family has, and pixelFont() then makes the font at a whole pixel size.
 * Symbol and colour both go through rowOf(), so they cannot disagree on which state words belong
 * together. Nothing is cached here, but registering fonts changes the font database of the whole
 * process.
 */
#include "design/Theme.h"

#include "design/Icons.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>

namespace tovrel::Theme {

QColor faded(const QColor &color, qreal opacity)
{
    // Multiplies the alpha the colour already has instead of replacing it: a colour at alpha 0.5
    // faded by 0.4 ends at 0.2.
    QColor c = color;
    c.setAlphaF(float(color.alphaF() * opacity));
    return c;
}

namespace {

QFont pixelFont(const char *family, qreal size, QFont::Weight weight)
{
    QFont font(QString::fromLatin1(family));
    // Qt refuses a pixel size of zero or less, so the rounded size is held at 1 or more: 12.6
    // becomes 13, and 0.3 becomes 1.
    font.setPixelSize(qMax(1, qRound(size)));
    font.setWeight(weight);
    return font;
}

} // namespace

QFont sans(qreal size, QFont::Weight weight)
{
    // Weights are matched exactly, so one not named below, Light for instance, stays at the
    // regular face.
    QFont::Weight face = QFont::Normal;
    if (weight == QFont::Medium)
        face = QFont::Medium;
    else if (weight == QFont::DemiBold)
        face = QFont::DemiBold;
    else if (weight == QFont::Bold || weight == QFont::ExtraBold || weight == QFont::Black)
        face = QFont::Bold;
    return pixelFont(sansFamily, size, face);
}

QFont mono(qreal size, QFont::Weight weight)
{
    QFont::Weight face = QFont::Normal;
    if (weight == QFont::Medium)
        face = QFont::Medium;
    else if (weight == QFont::DemiBold || weight == QFont::Bold || weight == QFont::ExtraBold
             || weight == QFont::Black)
        face = QFont::DemiBold;
    return pixelFont(monoFamily, size, face);
}

QFont doto(qreal size)
{
    return pixelFont(dotoFamily, size, QFont::Normal);
}

QFont systemFont(qreal size, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(qMax(1, qRound(size)));
    font.setWeight(weight);
    return font;
}

namespace {

enum class Row { Ready, Busy, Restarting, Quarantined, Canceled, Offline, Other };

// Words that look alike share a row, so a new state word is added here alone; a word not listed
// lands in Other.
Row rowOf(QStringView state)
{
    if (state == u"ready" || state == u"passed" || state == u"published")
        return Row::Ready;
    if (state == u"busy" || state == u"running")
        return Row::Busy;
    if (state == u"restarting" || state == u"queued" || state == u"pending")
        return Row::Restarting;
    if (state == u"quarantined" || state == u"failed" || state == u"infra_failed")
        return Row::Quarantined;
    if (state == u"canceled")
        return Row::Canceled;
    if (state == u"offline")
        return Row::Offline;
    return Row::Other;
}

} // namespace

QString statusSymbol(QStringView state)
{
    switch (rowOf(state)) {
    case Row::Ready: return QStringLiteral(SYM("checkmark.circle.fill"));
    case Row::Busy: return QStringLiteral(SYM("bolt.fill"));
    case Row::Restarting: return QStringLiteral(SYM("arrow.triangle.2.circlepath"));
    case Row::Quarantined: return QStringLiteral(SYM("exclamationmark.triangle.fill"));
    case Row::Canceled: return QStringLiteral(SYM("slash.circle"));
    case Row::Offline: return QStringLiteral(SYM("moon.zzz.fill"));
    case Row::Other: break;
    }
    return QStringLiteral(SYM("circle.dashed"));
}

QColor statusColor(QStringView state)
{
    switch (rowOf(state)) {
    case Row::Ready: return ready;
    case Row::Busy: return busy;
    case Row::Restarting: return restarting;
    case Row::Quarantined: return quarantined;
    // These three share the quiet colour, so only their symbols tell them apart.
    case Row::Canceled:
    case Row::Offline:
    case Row::Other: break;
    }
    return textSecondary;
}

int registerFonts(const QString &folder)
{
    // Hidden entries count too; a subfolder is never entered.
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    int registered = 0;
    for (const QFileInfo &entry : entries) {
        // The suffix is what follows the last dot, so "Face.v2.TTF" counts as ttf.
        const QString ext = entry.suffix().toLower();
        if (ext != u"ttf" && ext != u"otf" && ext != u"woff" && ext != u"woff2")
            continue;
        // Qt answers with an id from 0 up, or -1 when it cannot load the file; a file counts once,
        // however many faces it holds.
        if (QFontDatabase::addApplicationFont(entry.filePath()) >= 0)
            ++registered;
    }
    return registered;
}

int registerBundledFonts()
{
    return registerFonts(QStringLiteral(":/tovrel/Fonts"));
}

} // namespace tovrel::Theme

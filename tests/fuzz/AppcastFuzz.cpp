// The release feed: any bytes are a list of usable items or a failure with a
// sentence, and a feed never makes more of itself than its bytes hold.
#include "FuzzTarget.h"

#include "settings/Appcast.h"

using namespace tovrel;

TOVREL_FUZZ_TARGET(appcast) {
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const Result<QList<AppcastItem>> read = Appcast::parse(input);
    if (!read) {
        TOVREL_FUZZ_CHECK("appcast", read.message().startsWith(QLatin1String("the appcast ")),
                          "a failure without the feed's sentence: " + read.message().toStdString());
        return 0;
    }
    TOVREL_FUZZ_CHECK("appcast", !read->isEmpty(), "a feed read as no item without a failure");
    // An item keeps text the feed held, never more than its bytes: a UTF-8
    // byte makes at most one UTF-16 unit.
    for (const AppcastItem &item : *read) {
        TOVREL_FUZZ_CHECK("appcast", item.downloadURL.isValid(), "an item without a usable download address");
        for (const QString &text : {item.shortVersion, item.build.value_or(QString()), item.os.value_or(QString()),
                                    item.downloadType.value_or(QString()), item.releaseNotesText.value_or(QString())})
            TOVREL_FUZZ_CHECK("appcast", size_t(text.size()) <= size, "an item holds more text than the feed");
    }
    (void)Appcast::decide(*read, QStringLiteral("1.0"), QStringLiteral("1"));
    return 0;
}

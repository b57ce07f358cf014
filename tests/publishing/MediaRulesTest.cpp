/*
 * Checks the media rules and the parsers under them, from single bytes up to real files. Small
 * builders put together ISO boxes and JPEG segments in memory, with size fields that can be made
 * to lie, and the table tests feed these to the sniffing, JPEG and movie walkers. Files made by
 * ffmpeg in initTestCase then go through the prefix, probe and read tests. A probe yields the meta
 * that the rules judge and a stamp that the later read compares the file with, so the last tests
 * follow that path and change the file in between.
 */
#include "publishing/MediaFiles.h"
#include "publishing/MediaParsers.h"
#include "publishing/MediaRules.h"
#include "support/Await.h"
#include "support/MediaFixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <cmath>
#include <limits>

#include <cstdio>

#include <sys/stat.h>

using namespace tovrel;
using MediaRules::Meta;
using MediaParsers::MemorySource;
using MediaParsers::PixelSize;

// Lets an optional number be a table column, so that a row can say "no value" and the result can
// be compared with it directly.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<tovrel::MediaParsers::PixelSize>)

namespace {

// Writes the low width bytes of v, highest first, as ISO boxes and JPEG segments store numbers:
// be(0x0102, 2) gives 01 02. Higher bytes are dropped without notice, so a value must fit its
// width unless the cut is wanted. The width may be 8 at most, as a larger shift is undefined for a
// 64-bit value.
QByteArray be(quint64 v, int width) {
    QByteArray out;
    for (int i = width - 1; i >= 0; --i)
        out.append(char((v >> (8 * i)) & 0xFF));
    return out;
}

// An ISO box with a 32-bit size (or the given raw size field).
QByteArray box(const char *type, const QByteArray &payload, std::optional<quint32> size = std::nullopt) {
    // The size field counts the 8 bytes of size and type as well as the payload. A given size goes
    // in unchanged and the payload stays as it is, which is how rows make a box lie about its
    // length.
    return be(size.value_or(quint32(8 + payload.size())), 4) + QByteArray(type, 4) + payload;
}

// An ISO box with the 64-bit size form.
QByteArray largeBox(const char *type, const QByteArray &payload, std::optional<quint64> size = std::nullopt) {
    // A 32-bit size of 1 says that the real size follows the type as 64 bits, so the header is 16
    // bytes here and an honest size is never below 16.
    return be(1, 4) + QByteArray(type, 4) + be(size.value_or(quint64(16 + payload.size())), 8) + payload;
}

// Version 1 has 64-bit dates and duration, and other versions are written in the 32-bit layout. A
// header of version 2 is thus well formed but for its version number, which is what the "version
// 2" row needs. In version 0 a duration is cut to 32 bits.
QByteArray mvhd(int version, quint32 timescale, quint64 duration) {
    QByteArray p = be(quint64(version), 1) + be(0, 3);
    if (version == 1)
        p += be(0, 8) + be(0, 8) + be(timescale, 4) + be(duration, 8);
    else
        p += be(0, 4) + be(0, 4) + be(timescale, 4) + be(duration, 4);
    // Fills the header to its full length of 100 payload bytes in version 0, or 112 in version 1,
    // so that it is not refused as too short.
    p += QByteArray(80, '\0'); // rate, volume, matrix, next track
    return box("mvhd", p);
}

// The length is given because the bytes hold zeros, at which a plain C string would end. The whole
// box is 24 bytes long.
const QByteArray ftyp = box("ftyp", QByteArray("isom\0\0\2\0isommp41", 16));
const QByteArray mdat = box("mdat", QByteArray(100, '\x55'));

// A full box: version and flags, then the payload.
QByteArray fullBox(const char *type, int version, quint32 flags, const QByteArray &payload) {
    // The version takes one byte and the flags three, so flags above 0xFFFFFF would lose their
    // top.
    return box(type, be(quint64(version), 1) + be(flags, 3) + payload);
}

// A track whose sample tables already hold `duration` (in its timescale).
QByteArray trak(quint32 id, quint32 timescale, quint64 duration = 0) {
    // The id is what ties a track to its defaults in the movie-extends box and to its fragments.
    // Two tracks given the same id make that link ambiguous, which one of the movie rows does on
    // purpose.
    const QByteArray tkhd = fullBox("tkhd", 0, 3, be(0, 4) + be(0, 4) + be(id, 4) + QByteArray(68, '\0'));
    // The track has a timescale of its own, which may differ from the movie's. Its durations and
    // those of its fragments count in this one.
    const QByteArray mdhd = fullBox("mdhd", 0, 0, be(0, 4) + be(0, 4) + be(timescale, 4) + be(duration, 4) + be(0, 4));
    // Only the two headers are there and no tables of samples, so a walker can learn about samples
    // before the first fragment just from the duration in the headers.
    return box("trak", tkhd + box("mdia", mdhd));
}

// The movie-extends box: each track's default sample duration, and the
// declared length when given.
QByteArray mvex(const QList<QPair<quint32, quint32>> &defaults, std::optional<quint64> declared = std::nullopt) {
    // The declared length counts in the movie's timescale, while the defaults that follow it count
    // in each track's own.
    QByteArray payload;
    if (declared)
        payload += fullBox("mehd", 0, 0, be(*declared, 4));
    for (const auto &[id, duration] : defaults)
        payload += fullBox("trex", 0, 0, be(id, 4) + be(1, 4) + be(duration, 4) + be(0, 4) + be(0, 4));
    return box("mvex", payload);
}

// One movie fragment of one track and its data: `count` samples of the
// default duration (the track's own, or `defaultDuration` when given), or
// the listed durations; a decode time when given.
struct Run {
    // The rows set these fields by name, and C++ requires designated initializers to follow the
    // order of declaration, so the fields cannot be reordered freely.
    quint32 track = 1;
    // Used only when no durations are listed; otherwise the length of that list is the count.
    quint32 count = 0;
    // Overrides the track's default from the movie-extends box for this fragment alone.
    std::optional<quint32> defaultDuration{};
    // One entry per sample, in the track's timescale. When filled, these take the place of both
    // defaults.
    QList<quint32> durations{};
    // Where the fragment starts on the track's time line. Without it the fragment simply follows
    // what came before.
    std::optional<quint64> decodeTime{};
};
QByteArray fragment(const Run &r) {
    // The 0x08 flag and the four bytes of duration have to come and go together, since a reader
    // finds the fields by the flags.
    const QByteArray tfhd = fullBox("tfhd", 0, 0x020000 | (r.defaultDuration ? 0x08 : 0),
                                    be(r.track, 4) + (r.defaultDuration ? be(*r.defaultDuration, 4) : QByteArray()));
    const QByteArray tfdt = r.decodeTime ? fullBox("tfdt", 1, 0, be(*r.decodeTime, 8)) : QByteArray();
    // Both the count written into the run and the number of entries come from here, so the run
    // built is consistent with itself. Rows that want a run which is not build the box by hand.
    const quint32 count = r.durations.isEmpty() ? r.count : quint32(r.durations.size());
    // An entry is 4 bytes with the size alone, or 8 with a duration in front. Ten default samples
    // give 40 bytes of entries, and three listed durations give 24.
    QByteArray entries;
    for (quint32 i = 0; i < count; ++i)
        entries += (r.durations.isEmpty() ? QByteArray() : be(r.durations[int(i)], 4)) + be(100, 4); // size
    // The 0x100 flag announces the per-sample durations and must match what the loop wrote. The
    // zero after the count is the data offset, which says nothing true about where the samples
    // are.
    const QByteArray trun =
        fullBox("trun", 0, 0x001 | 0x200 | (r.durations.isEmpty() ? 0 : 0x100), be(count, 4) + be(0, 4) + entries);
    // The data box holds 16 bytes whatever the samples claim to take, and the fragment number is 1
    // each time. A duration that depended on either would come out wrong in these rows.
    return box("moof", fullBox("mfhd", 0, 0, be(1, 4)) + box("traf", tfhd + tfdt + trun)) + box("mdat", QByteArray(16, '\x33'));
}

// A JPEG head: start, JFIF, the given segments, then a scan.
QByteArray jpegWith(const QByteArray &segments) {
    // The length of 16 counts its own two bytes and the 14 that follow.
    const QByteArray app0 = QByteArray("\xFF\xE0", 2) + be(16, 2) + QByteArray("JFIF\0\1\1\0\0\1\0\1\0\0", 14);
    // A scan follows the segments in any case, so a frame header that is missing from them is
    // missing before the scan, where the walk has to give up.
    return QByteArray("\xFF\xD8", 2) + app0 + segments + QByteArray("\xFF\xDA", 2) + be(8, 2) +
           QByteArray("\1\1\0\0\x3F\0", 6) + QByteArray(50, '\x12') + QByteArray("\xFF\xD9", 2);
}

// The length field counts itself but not the marker: a payload of 10 bytes gives 12. A given
// length is written as it is, leaving the payload alone, to make a segment that lies.
QByteArray segment(quint8 marker, const QByteArray &payload, std::optional<int> length = std::nullopt) {
    return QByteArray(1, char(0xFF)) + char(marker) + be(quint64(length.value_or(int(payload.size()) + 2)), 2) + payload;
}

// The height comes before the width in the bytes, the other way round from the arguments, so a
// reader that swaps them fails on any frame that is not square. The payload is 9 bytes, which
// makes an honest length 11.
QByteArray frame(quint8 marker, int width, int height, std::optional<int> length = std::nullopt) {
    return segment(marker, be(8, 1) + be(quint64(height), 2) + be(quint64(width), 2) + be(1, 1) + QByteArray("\1\x11\0", 3),
                   length);
}

// Returns an optional so that it has the type of the column and of the walker's result, next to
// rows that expect none.
std::optional<PixelSize> size(int w, int h) {
    return PixelSize{quint32(w), quint32(h)};
}

// What is left out stays absent, which the rules treat as unknown and not as zero.
Meta meta(const QString &mime, double bytes, std::optional<double> w = {}, std::optional<double> h = {},
          std::optional<double> d = {}) {
    Meta m;
    m.mime = mime;
    m.bytes = bytes;
    m.width = w;
    m.height = h;
    m.durationSec = d;
    return m;
}

} // namespace

// The media rules and the readers behind the probe: sniffing, every rule
// sentence, the JPEG and movie walkers over well-formed, cut and corrupt
// bytes, and the probe and read of real files that ffmpeg makes.
class MediaRulesTest : public QObject {
    Q_OBJECT

    test::MediaFixtures fixtures;

    // A fragmented MP4 as recorders and streaming packagers write it: one
    // fragment per key frame, after an empty movie header or after one that
    // holds the first fragment's samples.
    static test::MediaFixtures::Spec fragmentedSpec(double seconds, bool emptyHeader) {
        // Starts from the plain movie of the same length, so that only the fragmenting differs
        // between the two.
        test::MediaFixtures::Spec spec = test::MediaFixtures::movieSpec(seconds, QStringLiteral("mp4"));
        // The name tells both variants apart: 5 seconds gives 5s-fragmented.mp4 with an empty
        // header and 5s-fragmented-header.mp4 with one that holds samples. Under one name they
        // would claim the same file.
        spec.name = QStringLiteral("%1s-fragmented%2.mp4").arg(seconds).arg(emptyHeader ? QString() : QStringLiteral("-header"));
        // ffmpeg applies options to the output named after them, so these are put in front of the
        // arguments the spec already has.
        spec.output = QStringList{QStringLiteral("-movflags"),
                                  emptyHeader ? QStringLiteral("frag_keyframe+empty_moov") : QStringLiteral("frag_keyframe")} +
                      spec.output;
        return spec;
    }
    // value(0) gives an empty path when the list is empty, where indexing would be out of range.
    QString fragmented(double seconds, bool emptyHeader) { return fixtures.make({fragmentedSpec(seconds, emptyHeader)}).value(0); }

private Q_SLOTS:
    // Qt Test runs this before the tables are filled, and a failure here skips the remaining
    // tests, so a machine without ffmpeg reports one clear reason.
    void initTestCase() {
        QVERIFY2(fixtures.ok(), "ffmpeg is needed to make the media fixtures");
        using F = test::MediaFixtures;
        // These are the files that the tables below ask for by size or length. A new row with
        // another size should be added here as well, so that a failure to make it shows up at the
        // start.
        QList<F::Spec> all{F::jpegSpec(1080, 1350), F::jpegSpec(1000, 1400), F::jpegSpec(2000, 1000),
                           F::jpegSpec(1500, 1000), F::jpegSpec(160, 120),   F::pngSpec(1080, 1350)};
        for (const QString &container : {QStringLiteral("mp4"), QStringLiteral("mov")})
            for (double seconds : {2.95, 61.0, 1.0})
                all.append(F::movieSpec(seconds, container));
        // 5 seconds lies within the reel limits and 70 is past the story limit. Both verdicts
        // would be wrong if a fragmented movie were read as 0 seconds.
        all << fragmentedSpec(5, true) << fragmentedSpec(5, false) << fragmentedSpec(70, true);
        const QStringList made = fixtures.make(all);
        // An empty path in the list marks a file that could not be made, so one bad fixture is
        // enough to stop.
        QVERIFY2(!made.contains(QString()), qPrintable(fixtures.error()));
    }

    void sniff_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QString>("mime");
        QTest::newRow("jpeg") << QByteArray("\xFF\xD8\xFF\xE0", 4) << "image/jpeg";
        // The start marker and the first byte of the next marker are enough; what follows them is
        // not needed to call it a JPEG.
        QTest::newRow("jpeg, three bytes") << QByteArray("\xFF\xD8\xFF", 3) << "image/jpeg";
        QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1A\n\0", 9) << "image/png";
        // The PNG signature has 8 bytes, and this head ends after 7 of them.
        QTest::newRow("png cut") << QByteArray("\x89PNG\r\n\x1A", 7) << "application/octet-stream";
        QTest::newRow("gif") << QByteArray("GIF89a") << "image/gif";
        QTest::newRow("webp") << QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16) << "image/webp";
        // Only the bytes from offset 4 count for ftyp, so the RIFF in front does not get in the
        // way once WEBP has been ruled out.
        QTest::newRow("riff, not webp, ftyp at 4") << QByteArray("RIFFftypWAVE", 12) << "video/mp4";
        // The literal is split because the f of ftyp is a hex digit: written in one piece, the
        // escape \x14 would swallow it.
        QTest::newRow("quicktime") << QByteArray("\0\0\0\x14" "ftypqt  ", 12) << "video/quicktime";
        // The brand occupies bytes 8 to 11. With 11 bytes it is incomplete, so the head falls back
        // to plain MP4.
        QTest::newRow("quicktime under 12 bytes") << QByteArray("\0\0\0\x14" "ftypqt ", 11) << "video/mp4";
        QTest::newRow("mp4") << QByteArray("\0\0\0\x1C" "ftypisom", 12) << "video/mp4";
        // A still image in the same container is sniffed as a video too. It is the missing
        // duration, as in the probe row "HEIF head", that gives it away later.
        QTest::newRow("heif still image") << QByteArray("\0\0\0\x18" "ftypheic", 12) << "video/mp4";
        // The brand is compared by its exact bytes, case included.
        QTest::newRow("brand in upper case") << QByteArray("\0\0\0\x14" "ftypQT  ", 12) << "video/mp4";
        QTest::newRow("invalid UTF-8 brand") << QByteArray("\0\0\0\x14" "ftyp\xFFqt ", 12) << "video/mp4";
        QTest::newRow("empty") << QByteArray() << "application/octet-stream";
        QTest::newRow("text") << QByteArray("hello world") << "application/octet-stream";
    }
    void sniff() {
        QFETCH(QByteArray, head);
        QFETCH(QString, mime);
        QCOMPARE(MediaRules::sniffMime(head), mime);
    }

    void violations_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<double>("bytes");
        QTest::addColumn<double>("width");  // NaN: absent
        QTest::addColumn<double>("height"); // NaN: absent
        QTest::addColumn<double>("duration"); // NaN: absent
        QTest::addColumn<QStringList>("expected");
        // A double column has no way to be empty, so NaN stands for an absent value and is turned
        // into one before the rules see it. Infinity is passed on as it is, for the rows that
        // check a value which is present but unusable.
        const double no = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        const QString jpg = QStringLiteral("image/jpeg"), mp4 = QStringLiteral("video/mp4"),
                      mov = QStringLiteral("video/quicktime"), png = QStringLiteral("image/png");
        const QString dims = QStringLiteral("image dimensions unknown — cannot validate width/aspect");
        const QString noDuration = QStringLiteral("video duration unknown — cannot validate length");
        // 1080 / 1350 is 0.80, exactly the lower bound, which belongs to the allowed range.
        QTest::newRow("4:5 passes") << "image" << jpg << 1e5 << 1080.0 << 1350.0 << no << QStringList();
        QTest::newRow("aspect 0.71") << "image" << jpg << 1e5 << 1000.0 << 1400.0 << no
                                     << QStringList{"image aspect 0.71 outside 0.80–1.91 (4:5 … 1.91:1)"};
        // Both faults are reported, the width before the aspect. The comparison covers the whole
        // list, so the order of the sentences counts too.
        QTest::newRow("aspect 2.00, width 2000")
            << "image" << jpg << 1e5 << 2000.0 << 1000.0 << no
            << QStringList{"image width 2000px outside 320–1440", "image aspect 2.00 outside 0.80–1.91 (4:5 … 1.91:1)"};
        QTest::newRow("width only") << "image" << jpg << 1e5 << 1500.0 << 1000.0 << no
                                    << QStringList{"image width 1500px outside 320–1440"};
        // Both values sit on their lower limits: a width of 320 and 320 / 400 = 0.80.
        QTest::newRow("width 320, aspect 0.80") << "image" << jpg << 1e5 << 320.0 << 400.0 << no << QStringList();
        QTest::newRow("aspect 1.91") << "image" << jpg << 1e5 << 382.0 << 200.0 << no << QStringList();
        QTest::newRow("width 1440") << "image" << jpg << 1e5 << 1440.0 << 1440.0 << no << QStringList();
        // Values below a limit are rounded down for the sentence. 319.6 rounded to the nearest
        // would read "320px outside 320–1440", and 319.6 / 400 = 0.799 would read as 0.80, which
        // contradicts the refusal.
        QTest::newRow("width truncated, aspect 0.799 as 0.79")
            << "image" << jpg << 1e5 << 319.6 << 400.0 << no
            << QStringList{"image width 319px outside 320–1440", "image aspect 0.79 outside 0.80–1.91 (4:5 … 1.91:1)"};
        // Above a limit the rounding goes up for the same reason: 1.911 to the nearest would read
        // as 1.91, which is allowed.
        QTest::newRow("aspect 1.911 as 1.92") << "image" << jpg << 1e5 << 1000.0 << 1000.0 / 1.911 << no
                                              << QStringList{"image aspect 1.92 outside 0.80–1.91 (4:5 … 1.91:1)"};
        // Without a width and height the rules say so and do not skip the check, so an image that
        // could not be measured does not pass.
        QTest::newRow("png") << "image" << png << 1e5 << no << no << no
                             << QStringList{"image must be JPEG (got image/png)", dims};
        QTest::newRow("empty file") << "image" << "application/octet-stream" << 0.0 << no << no << no
                                    << QStringList{"file is empty", "image must be JPEG (got application/octet-stream)", dims};
        // 8388608 is 8 × 1024 × 1024, so the megabytes in these rules are binary ones and the
        // limit itself is allowed.
        QTest::newRow("8 MB exactly") << "image" << jpg << 8388608.0 << 1080.0 << 1080.0 << no << QStringList();
        // One byte over is 8.000001 MB, shown as 8.1 because sizes past the limit are rounded up.
        QTest::newRow("one byte over 8 MB") << "image" << jpg << 8388609.0 << 1080.0 << 1080.0 << no
                                            << QStringList{"image 8.1MB exceeds 8MB"};
        // A height of 0 is treated as unknown, so the aspect is never worked out by dividing by
        // it.
        QTest::newRow("height 0") << "image" << jpg << 1e5 << 1080.0 << 0.0 << no << QStringList{dims};
        QTest::newRow("width not finite") << "image" << jpg << 1e5 << inf << 100.0 << no << QStringList{dims};
        // The duration is there but plays no part for an image.
        QTest::newRow("ftyp under image") << "image" << mp4 << 1e5 << no << no << 5.0
                                          << QStringList{"image must be JPEG (got video/mp4)", dims};
        // Rounded down to 2.9, since 3.0 would read as if it met the minimum.
        QTest::newRow("reel 2.95 s") << "reel" << mp4 << 1e6 << no << no << 2.95
                                     << QStringList{"video 2.9s is under the 3s minimum"};
        QTest::newRow("reel 900.01 s") << "reel" << mov << 1e6 << no << no << 900.01
                                       << QStringList{"video 900.1s exceeds the 900s maximum"};
        QTest::newRow("reel 3 s") << "reel" << mp4 << 1e6 << no << no << 3.0 << QStringList();
        QTest::newRow("reel 900 s") << "reel" << mp4 << 1e6 << no << no << 900.0 << QStringList();
        // The width and height are present and not judged: for a reel only type, length and size
        // count.
        QTest::newRow("reel of a JPEG") << "reel" << jpg << 1e6 << 1080.0 << 1350.0 << no
                                        << QStringList{"video must be MP4 or MOV (got image/jpeg)", noDuration};
        // 314572801 is one byte more than 300 × 1024 × 1024.
        QTest::newRow("reel one byte over 300 MB")
            << "reel" << mp4 << 314572801.0 << no << no << 10.0 << QStringList{"video 300.1MB exceeds 300MB"};
        QTest::newRow("duration not finite") << "reel" << mp4 << 1e6 << no << no << inf << QStringList{noDuration};
        QTest::newRow("empty video") << "reel" << mp4 << 0.0 << no << no << no << QStringList{"file is empty", noDuration};
        QTest::newRow("story 61 s") << "story" << mp4 << 1e6 << no << no << 61.0
                                    << QStringList{"video 61.0s exceeds the 60s maximum"};
        // Stories have a maximum length but no minimum, while the same second would be too short
        // for a reel.
        QTest::newRow("story 1 s") << "story" << mov << 1e6 << no << no << 1.0 << QStringList();
        // An aspect of 50 and a width of 5000 pass, since a story image is held to its type and
        // size only.
        QTest::newRow("story JPEG, no size rules") << "story" << jpg << 1e5 << 5000.0 << 100.0 << no << QStringList();
        // 9000000 / 1048576 is 8.58, shown as 8.6. The missing dimensions add no sentence here,
        // unlike under "image".
        QTest::newRow("story PNG") << "story" << png << 9e6 << no << no << no
                                   << QStringList{"story image must be JPEG (got image/png)", "story image 8.6MB exceeds 8MB"};
        // A carousel takes both kinds of media, and the type picks which rules apply: a video is
        // held to the 3-second minimum, and the JPEG row below to the image rules.
        QTest::newRow("carousel video 2 s") << "carousel" << mp4 << 1e6 << no << no << 2.0
                                            << QStringList{"video 2.0s is under the 3s minimum"};
        QTest::newRow("carousel JPEG") << "carousel" << jpg << 1e5 << 1080.0 << 1350.0 << no << QStringList();
        QTest::newRow("capitalised kind") << "Image" << jpg << 1e5 << 1080.0 << 1350.0 << no
                                          << QStringList{"unknown post kind Image"};
        // An empty file would normally be reported as well. The single sentence shows that an
        // unknown kind ends the check before any other rule.
        QTest::newRow("text kind") << "text" << jpg << 0.0 << no << no << no << QStringList{"unknown post kind text"};
    }
    void violations() {
        QFETCH(QString, kind);
        QFETCH(QString, mime);
        QFETCH(double, bytes);
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(double, duration);
        QFETCH(QStringList, expected);
        // Turns the table's NaN back into an absent value. NaN must not be compared with ==, since
        // it is not equal to itself.
        auto given = [](double v) { return std::isnan(v) ? std::nullopt : std::optional<double>(v); };
        QCOMPARE(MediaRules::violations(meta(mime, bytes, given(width), given(height), given(duration)), kind), expected);
    }

    void fixed_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("places");
        QTest::addColumn<QString>("text");
        QTest::newRow("8.6") << 8.6 << 1 << "8.6";
        QTest::newRow("61") << 61.0 << 1 << "61.0";
        QTest::newRow("0.7") << 0.7 << 2 << "0.70";
        // Repeats how the rules shorten 2.95 seconds: 29.5 is floored to 29, which gives 2.9.
        // Formatting must not nudge the floored value up or down again.
        QTest::newRow("2.9 from its floor") << std::floor(2.95 * 10) / 10 << 1 << "2.9";
        // 0.25 is exact in binary, so this is a true tie. Rounding ties to even would give 0.2.
        QTest::newRow("half up") << 0.25 << 1 << "0.3";
        // Large values come out in plain digits, with no exponent and no grouping.
        QTest::newRow("large") << 12345678.9 << 1 << "12345678.9";
    }
    void fixed() {
        QFETCH(double, value);
        QFETCH(int, places);
        QFETCH(QString, text);
        QCOMPARE(MediaRules::fixed(value, places), text);
    }

    void jpegWalk_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<std::optional<PixelSize>>("expected");
        // Declared with its type because a bare std::nullopt would not match the column type when
        // streamed into a row.
        const std::optional<PixelSize> none;
        QTest::newRow("baseline") << jpegWith(frame(0xC0, 1080, 1350)) << size(1080, 1350);
        QTest::newRow("progressive") << jpegWith(frame(0xC2, 640, 800)) << size(640, 800);
        QTest::newRow("lossless") << jpegWith(frame(0xC3, 17, 9)) << size(17, 9);
        // The C4 marker lies among the frame markers but starts a table. Reading its payload as a
        // frame header would give a wrong size instead of the one that follows.
        QTest::newRow("table before the frame")
            << jpegWith(segment(0xC4, be(0x0102, 2) + QByteArray(30, '\7')) + frame(0xC0, 800, 1000)) << size(800, 1000);
        // Takes the FF off the frame and puts three in its place, so two of them are padding that
        // the walk has to skip to reach the marker byte.
        QTest::newRow("fill bytes") << jpegWith(QByteArray("\xFF\xFF\xFF", 3) + frame(0xC0, 800, 1000).mid(1))
                                    << size(800, 1000);
        // A restart marker has no length. Reading one would take the next two bytes, FF C0, for a
        // length of 65472 and jump over the frame.
        QTest::newRow("restart marker stands alone")
            << jpegWith(QByteArray("\xFF\xD0", 2) + frame(0xC0, 800, 1000)) << size(800, 1000);
        // The thumbnail is a whole JPEG inside a segment, and its frame comes first in the bytes.
        // The right size is found only by stepping over the segment by its length and not by
        // searching for a marker.
        QTest::newRow("thumbnail in APP1")
            << test::MediaFixtures::withThumbnail(jpegWith(frame(0xC0, 1080, 1350)), jpegWith(frame(0xC0, 160, 120)))
            << size(1080, 1350);
        // A frame header belongs before the scan, so the one placed after it does not count.
        QTest::newRow("scan first") << QByteArray("\xFF\xD8\xFF\xDA", 4) + be(8, 2) + frame(0xC0, 1, 1) << none;
        QTest::newRow("end first") << QByteArray("\xFF\xD8\xFF\xD9", 4) + frame(0xC0, 1, 1) << none;
        QTest::newRow("no frame") << jpegWith(QByteArray()) << none;
        QTest::newRow("not a JPEG") << QByteArray("\x89PNG\r\n\x1A\n", 8) + frame(0xC0, 1, 1) << none;
        // FF 00 is how a scan writes a data byte of FF. Between segments it is no marker, and the
        // walk ends there.
        QTest::newRow("stuffed zero as marker") << jpegWith(QByteArray("\xFF\x00", 2) + frame(0xC0, 8, 8)) << none;
        QTest::newRow("no marker") << jpegWith(QByteArray("\x12\x34", 2) + frame(0xC0, 8, 8)) << none;
        QTest::newRow("second start") << jpegWith(QByteArray("\xFF\xD8", 2) + frame(0xC0, 8, 8)) << none;
        QTest::newRow("width 0") << jpegWith(frame(0xC0, 0, 8)) << none;
        QTest::newRow("height 0") << jpegWith(frame(0xC0, 8, 0)) << none;
        // The largest size that the two 16-bit fields can hold. Multiplied, the sides come to
        // 4294836225, which does not fit a signed 32-bit integer.
        QTest::newRow("65535 square") << jpegWith(frame(0xC0, 65535, 65535)) << size(65535, 65535);
        // Lengths: 0, 1, 7 (a frame header needs 8), past the end.
        QTest::newRow("length 0") << jpegWith(segment(0xE1, QByteArray(10, 'a'), 0) + frame(0xC0, 8, 8)) << none;
        // A length below 2 does not even cover the length field itself, so following it would not
        // move past the field.
        QTest::newRow("length 1") << jpegWith(segment(0xE1, QByteArray(10, 'a'), 1) + frame(0xC0, 8, 8)) << none;
        QTest::newRow("frame of length 7") << jpegWith(frame(0xC0, 8, 8, 7)) << none;
        // The segment claims 65535 bytes while only a few dozen are left after it.
        QTest::newRow("length past the end") << jpegWith(segment(0xE1, QByteArray(4, 'a'), 65535)) << none;
        // The frame behind the fill is intact, yet nothing is expected: the walk has to give up on
        // padding well before 9000 bytes.
        QTest::newRow("endless fill") << QByteArray("\xFF\xD8", 2) + QByteArray(9000, '\xFF') + frame(0xC0, 8, 8).mid(1)
                                      << none;
        // Each segment is 4 bytes long and valid, and so is the frame at the end. Expecting
        // nothing requires a limit on how many segments are followed, which keeps the work on a
        // hostile or broken file small.
        QByteArray manySegments;
        for (int i = 0; i < 5000; ++i)
            manySegments += segment(0xE2, QByteArray());
        QTest::newRow("thousands of segments") << jpegWith(manySegments + frame(0xC0, 8, 8)) << none;
        QTest::newRow("empty") << QByteArray() << none;
        QTest::newRow("one byte") << QByteArray("\xFF", 1) << none;
    }
    void jpegWalk() {
        QFETCH(QByteArray, bytes);
        QFETCH(std::optional<PixelSize>, expected);
        QCOMPARE(MediaParsers::jpegSize(MemorySource(bytes)), expected);
    }

    void movieWalk_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<std::optional<double>>("expected");
        const std::optional<double> none;
        // 1770 ticks at 600 a second make 2.95 seconds.
        const QByteArray v0 = box("moov", mvhd(0, 600, 1770));
        QTest::newRow("version 0 after the data") << ftyp + mdat + v0 << std::optional<double>(2.95);
        QTest::newRow("version 1") << ftyp + box("moov", mvhd(1, 1000, 61000)) + mdat << std::optional<double>(61.0);
        // 2^40 ticks at one a second: a duration cut to 32 bits would come out as 0.
        QTest::newRow("version 1, past 32 bits")
            << ftyp + box("moov", mvhd(1, 1, quint64(1) << 40)) << std::optional<double>(double(quint64(1) << 40));
        // The header need not be the first child of the movie box; other boxes in front of it are
        // stepped over.
        QTest::newRow("track before the header")
            << ftyp + box("moov", box("trak", QByteArray(40, '\0')) + mvhd(0, 1000, 1000)) << std::optional<double>(1.0);
        QTest::newRow("64-bit data size") << ftyp + largeBox("mdat", QByteArray(64, '\1')) + v0 << std::optional<double>(2.95);
        // A size of 0 means that the box runs to the end of the file. Here the movie box has
        // already been read by then, while in the next row it lies inside the data and cannot be
        // seen.
        QTest::newRow("data to the end, last") << ftyp + v0 + box("mdat", QByteArray(64, '\1'), 0)
                                               << std::optional<double>(2.95);
        QTest::newRow("data to the end swallows the header") << ftyp + box("mdat", QByteArray(64, '\1'), 0) + v0 << none;
        // The 64-bit form has a header of 16 bytes, so 15 would end inside its own header. The row
        // below does the same to the 8-byte form.
        QTest::newRow("size 1 with a short 64-bit size") << ftyp + largeBox("mdat", QByteArray(64, '\1'), 15) + v0 << none;
        QTest::newRow("size 7") << ftyp + box("mdat", QByteArray(64, '\1'), 7) + v0 << none;
        // The size covers the data, the movie box behind it and one byte that does not exist.
        // Being one past the end is the tightest case for the bounds check.
        QTest::newRow("past the end") << ftyp + box("mdat", QByteArray(64, '\1'), 8 + 64 + quint32(v0.size()) + 1) + v0
                                      << none;
        QTest::newRow("2^32-1") << ftyp + box("mdat", QByteArray(64, '\1'), 0xFFFFFFFFu) + v0 << none;
        // Adding this size to the box's offset of 24 wraps around to 23 in 64 bits, so a check
        // written as offset + size <= end would pass and send the walk backwards.
        QTest::newRow("2^64-1") << ftyp + largeBox("mdat", QByteArray(64, '\1'), ~quint64(0)) + v0 << none;
        QTest::newRow("header child past its box")
            << ftyp + box("moov", box("trak", QByteArray(8, '\0'), 400) + mvhd(0, 1, 1)) << none;
        // The length is ticks divided by timescale, so 0 has to be caught before the division.
        QTest::newRow("timescale 0") << ftyp + box("moov", mvhd(0, 0, 100)) << none;
        // All ones in the duration field means "not known", in 32 bits here and in 64 bits in the
        // row below, and must not be read as a very long movie.
        QTest::newRow("unknown 32-bit duration") << ftyp + box("moov", mvhd(0, 600, 0xFFFFFFFFu)) << none;
        QTest::newRow("unknown 64-bit duration") << ftyp + box("moov", mvhd(1, 600, ~quint64(0))) << none;
        QTest::newRow("version 2") << ftyp + box("moov", mvhd(2, 600, 600)) << none;
        // 12 bytes hold the version, the flags and two dates, and end just where the timescale
        // would start.
        QTest::newRow("header too short") << ftyp + box("moov", box("mvhd", QByteArray(12, '\0'))) << none;
        QTest::newRow("no header in the movie") << ftyp + box("moov", box("trak", QByteArray(8, '\0'))) + mdat << none;
        QTest::newRow("no movie") << ftyp + mdat << none;
        // Five bytes are too few for the 8-byte header of another box.
        QTest::newRow("trailing bytes before the movie") << ftyp + QByteArray(5, '\0') << none;
        // Fragmented movies: the movie header holds nothing (or only what
        // comes before the first fragment); the fragments hold the rest.
        auto some = [](double v) { return std::optional<double>(v); };
        // Ticks of a millisecond for both movie and track, and samples of 100 ticks, so ten
        // default samples last one second.
        const QByteArray emptyMovie = box("moov", mvhd(0, 1000, 0) + trak(1, 1000) + mvex({{1, 100}}));
        QByteArray fiveSeconds = ftyp + emptyMovie;
        for (int i = 0; i < 5; ++i)
            fiveSeconds += fragment({.count = 10});
        QTest::newRow("fragments of the track's default") << fiveSeconds << some(5.0);
        // The cut falls into the data box of the last fragment, whose size now reaches past the
        // end. No length is given, although the sample counts before it are whole.
        QTest::newRow("fragment cut short") << fiveSeconds.chopped(4) << none;
        // 10 samples of 700 ticks at 1000 a second are 7 seconds; the track's own default of 100
        // would give 1.
        QTest::newRow("the fragment's own default") << ftyp + emptyMovie + fragment({.count = 10, .defaultDuration = 700})
                                                    << some(7.0);
        QTest::newRow("durations per sample") << ftyp + emptyMovie + fragment({.durations = {1000, 2500, 500}}) << some(4.0);
        // 42000 ticks at the movie's 600 a second are 70 seconds. The one fragment adds up to just
        // 1 second, so the declared length is the one that counts.
        QTest::newRow("declared by the movie-extends header")
            << ftyp + box("moov", mvhd(0, 600, 0) + trak(1, 1000) + mvex({{1, 100}}, 42000)) + fragment({.count = 10})
            << some(70.0);
        // The header holds 6144 / 10240 = 0.6 seconds, and the fragment adds 88 × 512 / 10240 =
        // 4.4. Leaving out either part would miss the 5 seconds.
        QTest::newRow("samples before the first fragment")
            << ftyp + box("moov", mvhd(0, 1000, 600) + trak(1, 10240, 6144) + mvex({{1, 512}})) + fragment({.count = 88})
            << some(5.0);
        // The fragment starts at 60000 / 1000 = 60 seconds and lasts 1, so the movie ends at 61.
        // Adding up the samples alone would give 1.
        QTest::newRow("decode times place the fragments")
            << ftyp + emptyMovie + fragment({.count = 10, .decodeTime = 60000}) << some(61.0);
        // Track 1 has 50 × 100 / 1000 = 5 seconds and track 2 has 375 × 1024 / 48000 = 8. Each is
        // worked out in its own timescale before they are compared, and they are not added
        // together.
        QTest::newRow("the longest track counts")
            << ftyp + box("moov", mvhd(0, 1000, 0) + trak(1, 1000) + trak(2, 48000) + mvex({{1, 100}, {2, 1024}})) +
                   fragment({.track = 1, .count = 50}) + fragment({.track = 2, .count = 375})
            << some(8.0);
        // An unknown duration makes a plain movie unreadable, as above, but here the fragments
        // answer the question: 30 × 100 / 1000 = 3.
        QTest::newRow("unknown header duration, fragmented")
            << ftyp + box("moov", mvhd(0, 1000, 0xFFFFFFFFu) + trak(1, 1000) + mvex({{1, 100}})) + fragment({.count = 30})
            << some(3.0);
        // A fragmented movie without fragments has a known length of zero, which differs from not
        // knowing it.
        QTest::newRow("no fragment yet") << ftyp + emptyMovie << some(0.0);
        // Track 2 has neither a timescale nor a default, so its samples cannot be turned into
        // time.
        QTest::newRow("fragment of an unknown track") << ftyp + emptyMovie + fragment({.track = 2, .count = 10}) << none;
        QTest::newRow("fragmented track of timescale 0")
            << ftyp + box("moov", mvhd(0, 1000, 0) + trak(1, 0) + mvex({{1, 100}})) + fragment({.count = 10}) << none;
        // A damaged track makes the movie's length unknown wherever it stands.
        QTest::newRow("second track of timescale 0")
            << ftyp + box("moov", mvhd(0, 1000, 0) + trak(1, 1000) + trak(2, 0) + mvex({{1, 100}})) +
                   fragment({.count = 120})
            << none;
        // The same damage in front of the healthy track. The fragment alone would give 12 seconds,
        // so the walk must neither stop at the first good track nor forget a bad one.
        QTest::newRow("first track of timescale 0")
            << ftyp + box("moov", mvhd(0, 1000, 0) + trak(2, 0) + trak(1, 1000) + mvex({{1, 100}})) +
                   fragment({.count = 120})
            << none;
        // With one id and two timescales the same 12000 ticks could be 12 seconds or 1200, so no
        // answer is given.
        QTest::newRow("two tracks under one id")
            << ftyp + box("moov", mvhd(0, 1000, 0) + trak(1, 1000) + trak(1, 10) + mvex({{1, 100}})) +
                   fragment({.count = 120})
            << none;
        // mid(8) drops the header of the finished box, so that a broken child can be added to its
        // payload and a new header with the right size be put around both.
        QTest::newRow("movie-extends child past its box")
            << ftyp + box("moov", mvhd(0, 1000, 0) + trak(1, 1000) +
                                      box("mvex", mvex({{1, 100}}).mid(8) + box("free", QByteArray(8, '\0'), 400))) +
                   fragment({.count = 10})
            << none;
        // The run claims 1000 samples and carries the duration of one, so adding them up would
        // read past the box.
        QTest::newRow("run longer than its box")
            << ftyp + emptyMovie +
                   box("moof", box("traf", fullBox("tfhd", 0, 0x020000, be(1, 4)) +
                                               fullBox("trun", 0, 0x100, be(1000, 4) + be(100, 4))))
            << none;
        // Without per-sample fields the count is not bounded by the size of the box. Expecting
        // nothing means that an absurd count is refused and neither looped over nor multiplied
        // into a length.
        QTest::newRow("a run of four billion samples")
            << ftyp + emptyMovie +
                   box("moof", box("traf", fullBox("tfhd", 0, 0x020000, be(1, 4)) + fullBox("trun", 0, 0, be(0xFFFFFFFFu, 4))))
            << none;
        QTest::newRow("empty") << QByteArray() << none;
    }
    void movieWalk() {
        QFETCH(QByteArray, bytes);
        QFETCH(std::optional<double>, expected);
        QCOMPARE(MediaParsers::isoDuration(MemorySource(bytes)), expected);
    }

    // Every prefix of each real file gives what the whole file gives, or
    // nothing; never a wrong value, never a read past the end.
    void everyPrefix_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("fragmented");
        // The rows take the file's bytes once, and the test then cuts them in memory.
        const QByteArray jpeg = test::MediaFixtures::read(fixtures.jpeg(1080, 1350));
        const QByteArray thumb = test::MediaFixtures::read(fixtures.jpeg(160, 120));
        QTest::newRow("jpeg") << jpeg << false;
        QTest::newRow("progressive jpeg") << test::MediaFixtures::progressive(jpeg) << false;
        QTest::newRow("jpeg with thumbnail") << test::MediaFixtures::withThumbnail(jpeg, thumb) << false;
        QTest::newRow("mp4") << test::MediaFixtures::read(fixtures.movie(2.95, QStringLiteral("mp4"))) << false;
        QTest::newRow("mov") << test::MediaFixtures::read(fixtures.movie(1, QStringLiteral("mov"))) << false;
        // The movie box is complete long before the file ends, so cuts inside the data behind it
        // are covered as well.
        QTest::newRow("movie header first") << ftyp + box("moov", mvhd(1, 1000, 61000)) + mdat << false;
        QTest::newRow("fragmented mp4") << test::MediaFixtures::read(fragmented(5, true)) << true;
        QTest::newRow("fragmented mp4 after a header") << test::MediaFixtures::read(fragmented(5, false)) << true;
    }
    void everyPrefix() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, fragmented);
        // Guards against a fixture that read as empty, for which the loop below would pass without
        // checking a thing.
        QVERIFY(bytes.size() > 100);
        const auto fullSize = MediaParsers::jpegSize(MemorySource(bytes));
        const auto fullDuration = MediaParsers::isoDuration(MemorySource(bytes));
        // At least one walker has to recognise the whole file, as otherwise there is nothing to
        // hold the prefixes against.
        QVERIFY(fullSize || fullDuration);
        // Runs both walkers on each prefix and copies it each time, so the work grows with the
        // square of the file size. Fixtures added here should stay small.
        for (qsizetype n = 0; n < bytes.size(); ++n) {
            // A copy of exactly n bytes, so a read past it is a read past
            // the allocation (the sanitiser build catches it).
            const QByteArray prefix(bytes.constData(), n);
            const auto s = MediaParsers::jpegSize(MemorySource(prefix));
            const auto d = MediaParsers::isoDuration(MemorySource(prefix));
            // For a movie row the full size is absent, so a prefix that yields any pixel size at
            // all fails here.
            if (s && s != fullSize)
                QFAIL(qPrintable(QStringLiteral("prefix %1 gave another size").arg(n)));
            // A fragmented movie cut between two fragments is a shorter
            // movie, never a longer one.
            if (d && (fragmented ? *d > *fullDuration : d != fullDuration))
                QFAIL(qPrintable(QStringLiteral("prefix %1 gave another duration").arg(n)));
        }
    }

    void probe_data() {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<double>("bytes"); // -1: the file's own size
        QTest::addColumn<std::optional<double>>("width");
        QTest::addColumn<std::optional<double>>("height");
        QTest::addColumn<std::optional<double>>("duration");
        const std::optional<double> no;
        auto local = [](const QString &path) { return QUrl::fromLocalFile(path); };
        auto some = [](double v) { return std::optional<double>(v); };
        const QString octet = QStringLiteral("application/octet-stream");
        // The -1 leaves the byte count to the file on disk, because ffmpeg's output size is not
        // known in advance.
        for (const QSize s : {QSize(1080, 1350), QSize(1000, 1400), QSize(2000, 1000), QSize(1500, 1000)})
            QTest::addRow("jpeg %dx%d", s.width(), s.height())
                << local(fixtures.jpeg(s.width(), s.height())) << "image/jpeg" << -1.0 << some(s.width())
                << some(s.height()) << no;
        // Kept for the rows that alter this JPEG and for the link row, which needs its exact size.
        const QByteArray jpeg = test::MediaFixtures::read(fixtures.jpeg(1080, 1350));
        QTest::newRow("progressive") << local(fixtures.write(QStringLiteral("sof2.jpg"), test::MediaFixtures::progressive(jpeg)))
                                     << "image/jpeg" << -1.0 << some(1080) << some(1350) << no;
        QTest::newRow("thumbnail in APP1")
            << local(fixtures.write(QStringLiteral("thumb.jpg"),
                                    test::MediaFixtures::withThumbnail(jpeg, test::MediaFixtures::read(fixtures.jpeg(160, 120)))))
            << "image/jpeg" << -1.0 << some(1080) << some(1350) << no;
        // Only the type is reported for a PNG. The rules refuse it by that, and add that its
        // dimensions are unknown.
        QTest::newRow("png") << local(fixtures.png(1080, 1350)) << "image/png" << -1.0 << no << no << no;
        for (const auto &[seconds, container] :
             {std::pair(2.95, QStringLiteral("mp4")), std::pair(61.0, QStringLiteral("mp4")), std::pair(1.0, QStringLiteral("mp4")),
              std::pair(2.95, QStringLiteral("mov")), std::pair(61.0, QStringLiteral("mov")), std::pair(1.0, QStringLiteral("mov"))})
            QTest::addRow("%s of %g s", qPrintable(container), seconds)
                << local(fixtures.movie(seconds, container))
                << (container == QLatin1String("mov") ? "video/quicktime" : "video/mp4") << -1.0 << no << no
                << some(seconds);
        QTest::newRow("fragmented mp4 of 5 s") << local(fragmented(5, true)) << "video/mp4" << -1.0 << no << no << some(5.0);
        QTest::newRow("fragmented mp4 of 5 s after a header")
            << local(fragmented(5, false)) << "video/mp4" << -1.0 << no << no << some(5.0);
        QTest::newRow("fragmented mp4 of 70 s") << local(fragmented(70, true)) << "video/mp4" << -1.0 << no << no << some(70.0);
        // The name on disk plays no part: the head alone makes it a video, and as there is no
        // movie box the duration stays absent.
        QTest::newRow("HEIF head") << local(fixtures.write(QStringLiteral("a.heic"), QByteArray("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24)))
                                   << "video/mp4" << -1.0 << no << no << no;
        QTest::newRow("quicktime head of 11 bytes")
            << local(fixtures.write(QStringLiteral("short.mov"), QByteArray("\0\0\0\x14" "ftypqt ", 11))) << "video/mp4"
            << 11.0 << no << no << no;
        QTest::newRow("empty file") << local(fixtures.write(QStringLiteral("empty.jpg"), {})) << octet << 0.0 << no << no << no;
        // A folder with the name of an image checks that the kind of file is looked at and not the
        // ending.
        QDir(fixtures.folder()).mkpath(QStringLiteral("folder.jpg"));
        QTest::newRow("folder") << local(fixtures.folder() + QStringLiteral("/folder.jpg")) << octet << 0.0 << no << no << no;
        // Opening a pipe for reading normally waits until somebody opens it for writing. As nobody
        // does here, a probe that simply opened it would hang the test.
        const QString fifo = fixtures.folder() + QStringLiteral("/fifo.jpg");
        ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
        QTest::newRow("FIFO without writer") << local(fifo) << octet << 0.0 << no << no << no;
        // A device that never ends: reading until the end of the file would not return.
        QTest::newRow("/dev/zero") << local(QStringLiteral("/dev/zero")) << octet << 0.0 << no << no << no;
        // A link is followed to the image, so the size and dimensions are those of the target.
        const QString link = fixtures.folder() + QStringLiteral("/link.jpg");
        QFile::link(fixtures.jpeg(1080, 1350), link);
        QTest::newRow("link to a JPEG") << local(link) << "image/jpeg" << double(jpeg.size()) << some(1080) << some(1350) << no;
        QTest::newRow("missing") << local(fixtures.folder() + QStringLiteral("/gone.jpg")) << octet << 0.0 << no << no << no;
        // Only local files are probed. A web address gives the same empty result as a missing
        // file.
        QTest::newRow("web link") << QUrl(QStringLiteral("https://cdn.example/a.jpg")) << octet << 0.0 << no << no << no;
    }
    void probe() {
        QFETCH(QUrl, url);
        QFETCH(QString, mime);
        QFETCH(double, bytes);
        QFETCH(std::optional<double>, width);
        QFETCH(std::optional<double>, height);
        QFETCH(std::optional<double>, duration);
        // A fixture that could not be made has an empty path, which turns into an empty URL;
        // without this check the row would fail on a misleading comparison.
        QVERIFY2(!url.isEmpty(), qPrintable(fixtures.error()));
        // On the worker, awaited, as the page does it.
        const Meta m = QCoro::waitFor(MediaRules::probe(url));
        QCOMPARE(m.mime, mime);
        // Reads the size from disk when the row leaves it open. QFileInfo follows links as well.
        QCOMPARE(m.bytes, bytes < 0 ? double(QFileInfo(url.toLocalFile()).size()) : bytes);
        QCOMPARE(m.width, width);
        QCOMPARE(m.height, height);
        QCOMPARE(m.durationSec, duration);
    }

    // Read as 0 s, a fragmented 5 s reel was refused as too short and a
    // 70 s story went through.
    void fragmentedMoviesMeetTheirRules() {
        // Goes from file to verdict through the blocking form of the probe, which needs no event
        // loop.
        QCOMPARE(MediaRules::violations(MediaRules::probeNow(QUrl::fromLocalFile(fragmented(5, true))), QStringLiteral("reel")),
                 QStringList());
        QCOMPARE(MediaRules::violations(MediaRules::probeNow(QUrl::fromLocalFile(fragmented(70, true))), QStringLiteral("story")),
                 QStringList{QStringLiteral("video 70.0s exceeds the 60s maximum")});
    }

    // The read takes exactly what was checked: a file that is another one
    // now, or holds other bytes, is not sent, even at the same size.
    void read_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("failure"); // empty: the probed bytes come back
        // The same sentence serves for the different ways in which a file can stop being the one
        // that was probed.
        const QString changed = MediaFiles::changedMessage;
        QTest::newRow("unchanged") << "none" << QString();
        QTest::newRow("grown") << "grow" << changed;
        QTest::newRow("replaced by another of the same size") << "replace" << changed;
        QTest::newRow("rewritten in place at the same size") << "rewrite" << changed;
        QTest::newRow("other bytes than the digest says") << "digest" << changed;
        QTest::newRow("a folder in its place") << "folder" << changed;
        // The %1 is filled with the file's name when the result is compared.
        QTest::newRow("gone") << "remove" << "The file %1 could not be read: No such file or directory.";
        QTest::newRow("no stamp") << "nostamp" << changed;
    }
    void read() {
        QFETCH(QString, change);
        QFETCH(QString, failure);
        const QByteArray jpeg = test::MediaFixtures::read(fixtures.jpeg(1000, 1400));
        // A file of its own for each row, so that what one row does to it cannot reach the next.
        const QString name = QStringLiteral("read-%1.jpg").arg(change);
        const QString path = fixtures.write(name, jpeg);
        const QUrl url = QUrl::fromLocalFile(path);
        // Probed while the file is still untouched. The changes below happen between this and the
        // read, as they would while a post is being prepared.
        const MediaFiles::Probed probed = test::await(MediaFiles::live().probe(url));
        QCOMPARE(probed.meta.bytes, double(jpeg.size()));
        QVERIFY(probed.stamp);
        // A copy, since two of the rows alter the stamp instead of the file.
        std::optional<MediaFiles::Stamp> stamp = probed.stamp;

        // The same size, other bytes: still a JPEG of the same pixel size.
        QByteArray other = jpeg;
        // XOR with a value that is not zero is sure to change the byte, and ten bytes from the end
        // it is far from the headers, so type and size stay the same and only the content tells
        // the files apart.
        other[other.size() - 10] = char(other[other.size() - 10] ^ 0x5A);
        // Each branch changes one thing. File objects opened here go out of scope at the end of
        // their branch, which flushes and closes them before the read.
        if (change == "grow") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::Append));
            f.write(QByteArray(1024 * 1024, 'x'));
        } else if (change == "replace") {
            // Written beside the old file and renamed over it, so the path now leads to another
            // file on disk with the same length.
            const QString swap = fixtures.write(name + QStringLiteral(".new"), other);
            QVERIFY(::rename(QFile::encodeName(swap).constData(), QFile::encodeName(path).constData()) == 0);
        } else if (change == "rewrite") {
            // ReadWrite opens without truncating, so the file keeps its identity on disk and its
            // size, and just the bytes change.
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.write(other) == other.size());
        } else if (change == "digest") {
            // The file itself is untouched, so only comparing the digest of what was read can
            // notice a difference.
            stamp->sha256 = QCryptographicHash::hash(other, QCryptographicHash::Sha256);
        } else if (change == "folder") {
            QVERIFY(QFile::remove(path));
            QVERIFY(QDir().mkdir(path));
        } else if (change == "remove") {
            QVERIFY(QFile::remove(path));
        } else if (change == "nostamp") {
            // Without a stamp there is nothing to compare with, and the read is refused instead of
            // going ahead unchecked.
            stamp.reset();
        }
        const Result<QByteArray> got = test::await(MediaFiles::live().read(url, stamp));
        if (failure.isEmpty()) {
            // Checked before the value is taken, so that a failed read shows its message and the
            // result is not dereferenced while it holds an error.
            QCOMPARE(got.message(), QString());
            QCOMPARE(*got, jpeg);
        } else {
            QCOMPARE(got.message(), failure.arg(name));
        }
    }

    // Only what could ever be sent is stamped: nothing that is not a regular
    // file, nothing past the largest post.
    void stampOnlyWhatCanBeSent() {
        QVERIFY(!MediaFiles::probeNow(QUrl(QStringLiteral("https://cdn.example/a.jpg"))).stamp);
        QVERIFY(!MediaFiles::probeNow(QUrl::fromLocalFile(QStringLiteral("/dev/zero"))).stamp);
        QVERIFY(!MediaFiles::probeNow(QUrl::fromLocalFile(fixtures.folder())).stamp);
        const QString big = fixtures.folder() + QStringLiteral("/big.mp4");
        QFile f(big);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // One byte past the limit is the smallest file that must go without a stamp. Growing it by
        // resize keeps the test from writing hundreds of megabytes.
        QVERIFY(f.resize(qint64(MediaRules::videoByteLimit) + 1)); // sparse: nothing is written
        f.close();
        const MediaFiles::Probed probed = MediaFiles::probeNow(QUrl::fromLocalFile(big));
        // The size is still reported although there is no stamp, so the rules can name the file as
        // too large.
        QCOMPARE(probed.meta.bytes, MediaRules::videoByteLimit + 1);
        QVERIFY(!probed.stamp);
        QVERIFY(QFile::remove(big));
    }
};

// Creates the application object before the slots run; awaiting a probe or a read spins an event
// loop, which needs one.
QTEST_MAIN(MediaRulesTest)
#include "MediaRulesTest.moc"

/*
 * Gives PropertyList::read both sound and damaged lists and checks the values or the sentence of
 * refusal that come back. Sound lists are converted by the plistutil program or written out here
 * as XML. Damaged binary ones are put together byte by byte: the small helpers make single
 * objects, binary() joins them with an offset table and a trailer, and Layout makes that table or
 * trailer say something untrue. The last test takes the same kind of damage through
 * InfoPlist::read, from a bundle on disk.
 */
#include "platform/InfoPlist.h"
#include "platform/PropertyList.h"
#include "support/Patience.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using namespace tovrel;

namespace {

// Fills from the last byte back, so 0x1234 in two bytes gives 0x12 0x34. A value too large for the
// width loses its upper bytes without notice, and a width above eight gets leading zeros.
QByteArray bigEndian(quint64 value, int width) {
    QByteArray out(width, '\0');
    for (int i = width - 1; i >= 0; --i, value >>= 8)
        out[i] = char(value & 0xFF);
    return out;
}

// How a hand-made binary list is laid out; the defaults make a sound one.
struct Layout {
    // Sets both the size of each written offset and the width the trailer states.
    int offsetWidth = 2;
    // Goes into the trailer only. The references inside the objects are written by hand, one byte
    // each, so any other width here contradicts them.
    int refWidth = 1;
    quint64 top = 0;
    std::optional<quint64> count;  // else the number of objects
    std::optional<quint64> table;  // else where the offsets really are
    // An empty list stands for the real offsets, so it cannot be used to ask for an empty table.
    QList<quint64> offsets;        // else where the objects really are

    // Each setter returns the layout itself, so a row can chain them on a temporary, which lives
    // until binary() has returned.
    Layout &widths(int offset, int ref) { offsetWidth = offset; refWidth = ref; return *this; }
    Layout &topAt(quint64 index) { top = index; return *this; }
    Layout &counting(quint64 n) { count = n; return *this; }
    Layout &tableAt(quint64 at) { table = at; return *this; }
    Layout &offsetsAt(QList<quint64> at) { offsets = std::move(at); return *this; }
};

// A binary property list of the given objects' bytes, object 0 first.
QByteArray binary(const QList<QByteArray> &objects, const Layout &layout = {}) {
    // These eight bytes put object 0 at offset 8, which the rows with offsets of their own rely
    // on.
    QByteArray out("bplist00");
    QList<quint64> offsets;
    for (const QByteArray &object : objects) {
        // Taken before the object is appended, so it is the object's first byte.
        offsets.append(quint64(out.size()));
        out += object;
    }
    const quint64 table = quint64(out.size());
    for (const quint64 offset : layout.offsets.isEmpty() ? offsets : layout.offsets)
        out += bigEndian(offset, layout.offsetWidth);
    // The trailer is always 32 bytes: six zeros, the two widths, then the object count, the top
    // object's index and the table's position in eight bytes each.
    out += QByteArray(6, '\0') + char(layout.offsetWidth) + char(layout.refWidth);
    out += bigEndian(layout.count.value_or(quint64(objects.size())), 8) + bigEndian(layout.top, 8)
           + bigEndian(layout.table.value_or(table), 8);
    return out;
}

// A marker of `kind` with its count: in the marker up to 14, else in an
// integer object after it.
QByteArray marker(int kind, qsizetype count) {
    // The low half of the marker holds the count, and 15 there means that the count follows. Kind
    // 5 with count 3 is 0x53; with count 100 it is 0x5F 0x11 0x00 0x64, where 0x11 opens a
    // two-byte integer. Counts above 65535 therefore do not fit, and the rows that need them write
    // their own bytes.
    if (count < 15)
        return QByteArray(1, char(kind << 4 | count));
    return QByteArray(1, char(kind << 4 | 0xF)) + char(0x11) + bigEndian(quint64(count), 2);
}

// The text is not checked, so a row can put a byte above 0x7F or a NUL into it.
QByteArray ascii(const QByteArray &text) { return marker(0x5, text.size()) + text; }

QByteArray utf16(const QString &text) {
    // The count is in 16-bit units, not bytes: three units are marked 0x63 and take six bytes.
    QByteArray out = marker(0x6, text.size());
    // One of the two bytes is made a QByteArray so that `+` joins them; two plain chars would be
    // added as numbers.
    for (const QChar c : text)
        out += char(c.unicode() >> 8) + QByteArray(1, char(c.unicode() & 0xFF));
    return out;
}

// Text with each "@" made a NUL byte.
QByteArray nul(QByteArray text) { return text.replace('@', '\0'); }

// Takes ints so that a value such as 0xA2 can be written without a cast; a char in the list would
// refuse it as narrowing where char is signed.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (const int v : values)
        out += char(v);
    return out;
}

// `n` arrays, each holding the next one twice: few bytes, 2^n values.
QByteArray sharedArrays(int n) {
    // 0xA2 is an array of two, and both references name the next object. With n = 3 that unfolds
    // to 1 + 2 + 4 = 7 values from three objects. References are one byte, so n may be 256 at
    // most.
    QList<QByteArray> objects;
    for (int i = 0; i < n - 1; ++i)
        objects.append(bytes({0xA2, i + 1, i + 1}));
    objects.append(bytes({0xA0}));
    return binary(objects);
}

// `n` arrays, each inside the one before.
QByteArray nestedArrays(int n) {
    // 0xA1 is an array of one, and the last object, 0xA0, is an empty array that ends the chain.
    // One-byte references limit n to 256 here too.
    QList<QByteArray> objects;
    for (int i = 0; i < n - 1; ++i)
        objects.append(bytes({0xA1, i + 1}));
    objects.append(bytes({0xA0}));
    return binary(objects);
}

// An array of `n` references to an array of `n` references to one ASCII
// string of `length` characters: a few kilobytes that name the string n²
// times.
QByteArray sharedString(int n, int length) {
    // Object 0 names object 1 n times, and object 1 names the string, object 2, n times. With n =
    // 100 and length = 1000 that is 1 + 100 + 10,000 values, well below the limit on values, but
    // 10,000,000 characters, or 20,000,000 bytes as UTF-16. So it is the limit on text that has to
    // stop it.
    return binary({marker(0xA, n) + QByteArray(n, char(1)), marker(0xA, n) + QByteArray(n, char(2)),
                   ascii(QByteArray(length, 'x'))});
}

QByteArray nestedXml(int n) {
    QByteArray out("<plist>");
    for (int i = 0; i < n; ++i)
        out += "<array>";
    for (int i = 0; i < n; ++i)
        out += "</array>";
    return out + "</plist>";
}

QByteArray xml(const QByteArray &body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">" + body + "</plist>\n";
}

} // namespace

// Property lists read by our own reader: what the real plistutil writes, in
// both forms, reads back value for value, and damaged bytes of any kind are a
// failure with a sentence, never the end of the process.
class PropertyListTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    // `source` converted by plistutil to `format` ("bin" or "xml").
    QByteArray plistutil(const QByteArray &source, const QString &format) {
        // The same two paths serve every call, hence the truncation: a shorter source must not
        // keep the tail of a longer one. Any failure on the way gives an empty array, which the
        // caller has to check for.
        const QString in = dir.filePath("in.plist"), out = dir.filePath("out.plist");
        QFile file(in);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(source) != source.size())
            return {};
        file.close();
        QProcess p;
        // The bare name is looked up on the search path, so the tool has to be installed where the
        // tests run.
        p.start(QStringLiteral("plistutil"), {"-i", in, "-o", out, "-f", format});
        if (!test::ended(p) || p.exitCode() != 0)
            return {};
        QFile result(out);
        return result.open(QIODevice::ReadOnly) ? result.readAll() : QByteArray();
    }

private Q_SLOTS:
    void readsWhatPlistutilWrites_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("binary") << "bin";
        QTest::newRow("xml") << "xml";
    }
    void readsWhatPlistutilWrites() {
        QFETCH(QString, format);
        // Sixteen keys and a long string need the counts written after the
        // marker; 300 elements need two-byte references.
        QByteArray many;
        // Every text is different, so a writer that stores equal values once still has 300 objects
        // to refer to.
        for (int i = 0; i < 300; ++i)
            many += "<string>item " + QByteArray::number(i) + "</string>";
        QByteArray keys;
        // The values differ from key to key, so a key paired with the wrong value shows: k15 must
        // give 15000.
        for (int i = 0; i < 16; ++i)
            keys += "<key>k" + QByteArray::number(i) + "</key><integer>" + QByteArray::number(i * 1000) + "</integer>";
        // The XML row goes through plistutil as well, so what is read is the tool's own writing
        // and not this text.
        const QByteArray source = xml(
            "<dict>"
            "<key>CFBundleShortVersionString</key><string>2.4.1</string>"
            "<key>Name</key><string>Caf\xc3\xa9 \xe2\x98\x83 \xf0\x9f\x98\x80 &lt;b&gt;</string>"
            "<key>Empty</key><string></string>"
            "<key>Long</key><string>a string longer than fifteen characters</string>"
            "<key>Numbers</key><array><integer>0</integer><integer>255</integer><integer>65536</integer>"
            "<integer>-5</integer><integer>9223372036854775807</integer><integer>-9223372036854775808</integer>"
            "<integer>18446744073709551615</integer></array>"
            "<key>Real</key><real>1.5</real>"
            "<key>When</key><date>2021-03-04T05:06:07Z</date>"
            "<key>Blob</key><data>AAEC/w==</data>"
            "<key>Yes</key><true/><key>No</key><false/>"
            "<key>Nested</key><dict>" + keys + "</dict>"
            "<key>Many</key><array>" + many + "</array>"
            "</dict>");
        const QByteArray written = plistutil(source, format);
        QVERIFY2(!written.isEmpty(), "plistutil did not convert the list");
        // Makes sure the conversion gave the form asked for; otherwise both rows could exercise
        // the same half of the reader.
        QCOMPARE(written.startsWith("bplist00"), format == "bin");

        const Result<PlistValue> root = PropertyList::read(written);
        QVERIFY2(root.ok(), qPrintable(root.message()));
        QVERIFY(root->isDict());
        QCOMPARE(root->member("CFBundleShortVersionString")->string(), QString("2.4.1"));
        QCOMPARE(root->member("Name")->string(), QString::fromUtf8("Caf\xc3\xa9 \xe2\x98\x83 \xf0\x9f\x98\x80 <b>"));
        QCOMPARE(root->member("Empty")->string(), QString(""));
        QCOMPARE(root->member("Long")->string(), QString("a string longer than fifteen characters"));
        // member() gives a pointer, null for a key the dictionary does not hold.
        QVERIFY(!root->member("Missing"));

        const std::vector<PlistValue> &numbers = root->member("Numbers")->items();
        QCOMPARE(numbers.size(), size_t(7));
        // The last number, 2^64 - 1, is a valid integer of the list but does not fit in a qint64.
        // It keeps its type, and integer() gives no value instead of a wrapped -1.
        const QList<std::optional<qint64>> expected{0, 255, 65536, -5, std::numeric_limits<qint64>::max(),
                                                    std::numeric_limits<qint64>::min(), std::nullopt};
        for (size_t i = 0; i < numbers.size(); ++i) {
            QCOMPARE(numbers[i].type(), PlistValue::Type::integer);
            QCOMPARE(numbers[i].integer(), expected[qsizetype(i)]);
        }
        QCOMPARE(root->member("Real")->real(), 1.5);
        QCOMPARE(root->member("When")->type(), PlistValue::Type::date);
        // Dates count seconds from the start of 2001 in UTC, which is 978307200 in Unix time. This
        // one is 1614834367 - 978307200 = 636527167.
        QCOMPARE(root->member("When")->real(), double(QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC).toSecsSinceEpoch() - 978307200));
        // The length is given because the first byte is a NUL, which would otherwise end the
        // literal.
        QCOMPARE(root->member("Blob")->data(), QByteArray("\x00\x01\x02\xff", 4));
        QCOMPARE(root->member("Yes")->boolean(), true);
        QCOMPARE(root->member("No")->boolean(), false);

        const PlistValue *nested = root->member("Nested");
        QCOMPARE(nested->keys().size(), 16);
        QCOMPARE(nested->member("k15")->integer(), 15000);
        const std::vector<PlistValue> &items = root->member("Many")->items();
        QCOMPARE(items.size(), size_t(300));
        QCOMPARE(items[299].string(), QString("item 299"));
    }

    // Forms other writers make and the usual readers take.
    void readsLenientXml() {
        // There is no declaration and no <plist> around the dictionary. Its key `a` comes twice:
        // the later value wins and the key is listed once, in its first place.
        const Result<PlistValue> bare = PropertyList::read(
            "<!-- a comment --><dict><key>a</key><integer> 0x1F </integer>"
            "<key>a</key><string>later</string><key>b</key><string><![CDATA[x<y]]></string></dict>");
        QVERIFY2(bare.ok(), qPrintable(bare.message()));
        QCOMPARE(bare->keys(), QStringList({"a", "b"}));
        QCOMPARE(bare->member("a")->string(), QString("later"));
        QCOMPARE(bare->member("b")->string(), QString("x<y"));
        // Read again by itself, because in the list above the later value replaced this number.
        const Result<PlistValue> hex = PropertyList::read(xml("<integer> 0x1F </integer>"));
        QVERIFY2(hex.ok(), qPrintable(hex.message()));
        QCOMPARE(hex->integer(), 31);
        // Without an XML declaration, only the byte order mark tells the encoding.
        QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
        const QByteArray wide = utf16.encode(QStringLiteral("<plist><string>Caf\u00e9</string></plist>"));
        const Result<PlistValue> fromUtf16 = PropertyList::read(wide);
        QVERIFY2(fromUtf16.ok(), qPrintable(fromUtf16.message()));
        QCOMPARE(fromUtf16->string(), QString("Caf\u00e9"));
        // A leap second is the instant after 23:59:59 (2017-01-01 is
        // 504,921,600 s after the lists' epoch).
        const Result<PlistValue> leap = PropertyList::read(xml("<date>2016-12-31T23:59:60Z</date>"));
        QVERIFY2(leap.ok(), qPrintable(leap.message()));
        QCOMPARE(leap->real(), 504921600.0);
    }

    // The reason keeps the checks apart: a list that is refused, but by another check than the one
    // its row is about, fails the test.
    void refusesDamagedLists_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason"); // part of the sentence

        const QString nulString = "a string holds a NUL character";
        const QString nulKey = "a key holds a NUL character";
        // The NUL is written as "@" and put in afterwards, since a NUL in the literal would cut
        // the text short there.
        QTest::newRow("xml: NUL byte in a string")
            << xml(nul("<dict><key>a</key><string>x@y</string></dict>")) << "it holds a NUL character (line 3)";
        // Every line feed becomes a carriage return, which must count as a line end too, or the
        // number in the sentence would be 1.
        QTest::newRow("xml: NUL byte after lines ended by carriage returns")
            << xml(nul("<dict><key>a</key><string>x@y</string></dict>")).replace('\n', '\r')
            << "it holds a NUL character (line 3)";
        QTest::newRow("xml: NUL reference in a string") << xml("<string>x&#0;y</string>") << "line 3";
        QTest::newRow("xml: NUL byte in a key")
            << xml(nul("<dict><key>a@b</key><string>x</string></dict>")) << "it holds a NUL character (line 3)";
        // 0xD1 is a dictionary of one pair: its key is object 1 and its value object 2. The next
        // row has the NUL on the other side of the pair and must be told of a key.
        QTest::newRow("binary: NUL in a UTF-16 string")
            << binary({bytes({0xD1, 1, 2}), ascii("a"), utf16(QString("x") + QChar(0) + "y")}) << nulString;
        QTest::newRow("binary: NUL in a UTF-16 key")
            << binary({bytes({0xD1, 1, 2}), utf16(QString("a") + QChar(0) + "b"), ascii("x")}) << nulKey;
        QTest::newRow("binary: NUL in an ASCII string") << binary({ascii(nul("x@y"))}) << nulString;

        QTest::newRow("empty") << QByteArray() << "the file is empty";
        // Bytes without the binary header are read as XML, so plain text fails with a line number.
        QTest::newRow("not a list") << QByteArray("FARM_DIR=/x") << "line 1";
        QTest::newRow("xml: cut short") << QByteArray("<plist><dict><key>a</key>") << "line 1";
        QTest::newRow("xml: no value") << QByteArray("<plist version=\"1.0\"/>") << "it holds no value";
        QTest::newRow("xml: two values") << xml("<string>a</string><string>b</string>") << "more than one value";
        QTest::newRow("xml: text beside a value") << xml("hello<string>a</string>") << "text stands outside a value";
        QTest::newRow("xml: element in a string") << xml("<string>a<b/>c</string>") << "an element where text belongs (line 3)";
        QTest::newRow("xml: unknown element") << xml("<set/>") << "unknown element <set>";
        // Its name cut to 40 units between characters: a letter keeps its mark.
        QTest::newRow("xml: long unknown element") << xml("<" + QByteArray(39, 'x') + "e\xCC\x81/>")
                                                   << "unknown element <" + QString(39, u'x') + ">";
        QTest::newRow("xml: key without value") << xml("<dict><key>a</key></dict>") << "a key has no value";
        QTest::newRow("xml: two keys") << xml("<dict><key>a</key><key>b</key><true/></dict>") << "followed by another key";
        QTest::newRow("xml: value without key") << xml("<dict><string>a</string></dict>") << "without a key";
        QTest::newRow("xml: key outside a dictionary") << xml("<array><key>a</key></array>") << "outside a dictionary";
        // This is 2^64, one more than the largest number that readsWhatPlistutilWrites accepts.
        QTest::newRow("xml: integer beyond 64 bits") << xml("<integer>18446744073709551616</integer>") << "64-bit number";
        QTest::newRow("xml: integer with letters") << xml("<integer>12a</integer>") << "64-bit number";
        QTest::newRow("xml: impossible date") << xml("<date>2021-02-30T00:00:00Z</date>") << "a date is not";
        // Second 60 is taken at 23:59:60, as readsLenientXml shows, but not at noon.
        QTest::newRow("xml: second 60 within a day") << xml("<date>2016-12-31T12:00:60Z</date>") << "a date is not";
        QTest::newRow("xml: data not base64") << xml("<data>!!!</data>") << "not base64";
        QTest::newRow("xml: boolean with text") << xml("<true>no</true>") << "a boolean holds text";
        QTest::newRow("xml: undeclared entity") << xml("<string>&nope;</string>") << "unknown entity (line 3)";
        // Nothing a list declares for itself is read: not an entity that is
        // never used, not one used many times (a few hundred kilobytes of
        // such references are gigabytes once expanded), not one that makes
        // the DOCTYPE itself grow before it is handed over, not attribute
        // defaults that every element would carry.
        const QString declares = QStringLiteral("its DOCTYPE declares entities or other markup of its own");
        QTest::newRow("xml: entity declared and used")
            << QByteArray("<!DOCTYPE plist [<!ENTITY a \"x\">]><plist><string>&a;&a;</string></plist>") << declares;
        QTest::newRow("xml: entity declared, never used")
            << QByteArray("<!DOCTYPE plist [<!ENTITY a \"x\">]><plist><string>x</string></plist>") << declares;
        QTest::newRow("xml: outside entity declared")
            << QByteArray("<!DOCTYPE plist [<!ENTITY a SYSTEM \"file:///etc/passwd\">]><plist><string>&a;</string></plist>")
            << declares;
        QTest::newRow("xml: attribute defaults declared")
            << QByteArray("<!DOCTYPE plist [<!ATTLIST string x CDATA \"y\">]><plist><string>x</string></plist>") << declares;
        QTest::newRow("xml: one entity referred to many times")
            << QByteArray("<!DOCTYPE plist [<!ENTITY a \"" + QByteArray(4000, 'a') + "\">]><plist><string>" +
                          QByteArray("&a;").repeated(2000) + "</string></plist>")
            << declares;
        // Refused at its first reference (line 2), not once the DOCTYPE has
        // grown whole (line 3).
        QTest::newRow("xml: parameter entity growing the DOCTYPE")
            << QByteArray("<!DOCTYPE plist [<!ENTITY % p \"<!-- " + QByteArray(4000, 'p') + " -->\">\n" +
                          QByteArray("%p;").repeated(2000) + "\n]><plist><string>x</string></plist>")
            << "(line 2)";
        QTest::newRow("xml: deep nesting") << nestedXml(5000) << "nest deeper than 128 levels";
        QByteArray trues;
        // As many elements as the limit allows, and the array around them makes one too many. The
        // sentences expected here and for the shared arrays spell the limit out, so they have to
        // change with maxValues.
        for (int i = 0; i < PropertyList::maxValues; ++i)
            trues += "<true/>";
        QTest::newRow("xml: too many values") << xml("<array>" + trues + "</array>") << "more than 100000 values";

        // The list that several rows damage must itself be readable, or they would fail for
        // another reason. The shared string shows that naming an object many times is allowed as
        // long as the total stays small.
        const QByteArray sound = binary({bytes({0xA1, 1}), ascii("x")});
        QVERIFY(PropertyList::read(sound).ok());
        QVERIFY(PropertyList::read(sharedString(10, 100)).ok());
        QTest::newRow("binary: header only") << QByteArray("bplist00") << "cut short";
        // The trailer is found from the end, so one missing byte shifts all its fields. The row
        // asks only for the opening that every refusal shares.
        QTest::newRow("binary: trailer cut off") << sound.chopped(1) << "damaged property list";
        // The real offsets are 8 and 10, the array taking two bytes after the header. This row and
        // the next keep the first and send the second astray, beyond the objects or into the
        // header.
        QTest::newRow("binary: offset past the objects")
            << binary({bytes({0xA1, 1}), ascii("x")}, Layout().offsetsAt({8, 4000})) << "offset points outside the objects";
        QTest::newRow("binary: offset into the header")
            << binary({bytes({0xA1, 1}), ascii("x")}, Layout().offsetsAt({8, 2})) << "offset points outside the objects";
        QTest::newRow("binary: offset table past the end") << binary({ascii("x")}, Layout().tableAt(1u << 20)) << "offset table lies outside";
        // A thousand offsets of two bytes need 2000 bytes, and the table has two.
        QTest::newRow("binary: more objects than offsets") << binary({ascii("x")}, Layout().counting(1000)) << "offset table lies outside";
        // The table starts at 10 and offsets are two bytes wide, so its end worked out in 64 bits
        // would wrap round to 8 and seem to lie inside the file.
        QTest::newRow("binary: huge object count")
            << binary({ascii("x")}, Layout().counting(std::numeric_limits<quint64>::max())) << "offset table lies outside";
        QTest::newRow("binary: no objects") << binary({}) << "offset table lies outside";
        // With a single object, 0 is the only valid index and 1 the first wrong one.
        QTest::newRow("binary: top out of range") << binary({ascii("x")}, Layout().topAt(1)) << "top object is out of range";
        QTest::newRow("binary: reference out of range") << binary({bytes({0xA1, 7})}) << "reference is out of range";
        // A string holds no references, so it is the stated width itself that is refused, used or
        // not.
        QTest::newRow("binary: zero-width references") << binary({ascii("x")}, Layout().widths(2, 0)) << "impossible integer widths";
        // The offset really is written in nine bytes, so the table agrees with the trailer and
        // only the width is at fault.
        QTest::newRow("binary: nine-byte offsets") << binary({ascii("x")}, Layout().widths(9, 1)) << "impossible integer widths";
        // Object 0 names itself. The sentence must be about the loop, not about the nesting depth
        // that following it would reach.
        QTest::newRow("binary: array holding itself") << binary({bytes({0xA1, 0})}) << "contains itself";
        QTest::newRow("binary: dictionary holding itself further down")
            << binary({bytes({0xD1, 1, 2}), ascii("a"), bytes({0xA1, 0})}) << "contains itself";
        // 0xAF says that the count follows, and 0x13 opens an integer of eight bytes, here 2^62.
        QTest::newRow("binary: huge array count")
            << binary({bytes({0xAF, 0x13}) + bigEndian(quint64(1) << 62, 8)}) << "references run past the objects";
        // A dictionary has two references for each pair, so doubling this count would overflow 64
        // bits.
        QTest::newRow("binary: huge dictionary count")
            << binary({bytes({0xDF, 0x13}) + bigEndian(std::numeric_limits<quint64>::max(), 8)}) << "references run past the objects";
        QTest::newRow("binary: huge data length")
            << binary({bytes({0x4F, 0x13}) + bigEndian(std::numeric_limits<quint64>::max(), 8)}) << "runs past the objects";
        // Each unit takes two bytes, so here too the length in bytes overflows before it can be
        // compared.
        QTest::newRow("binary: huge UTF-16 length")
            << binary({bytes({0x6F, 0x13}) + bigEndian(std::numeric_limits<quint64>::max(), 8)}) << "runs past the objects";
        // 0x22 opens a four-byte real number where the count's integer belongs.
        QTest::newRow("binary: count that is no integer") << binary({bytes({0x4F, 0x22, 0, 0, 0, 0})}) << "count is not an integer";
        // The marker promises five characters, but the offset table begins after two.
        QTest::newRow("binary: string cut by the offset table") << binary({bytes({0x55, 'a', 'b'})}) << "runs past the objects";
        QTest::newRow("binary: integer cut by the offset table") << binary({bytes({0x13, 1, 2})}) << "runs past the objects";
        // 0x14 opens an integer of sixteen bytes; its upper half is 1, which makes the value 2^64.
        QTest::newRow("binary: integer beyond 64 bits")
            << binary({bytes({0x14}) + bigEndian(1, 8) + bigEndian(0, 8)}) << "beyond 64 bits";
        // Both references name object 1, the integer 5, which would do as a value but not as a
        // key.
        QTest::newRow("binary: key that is not a string")
            << binary({bytes({0xD1, 1, 1}), bytes({0x10, 5})}) << "key is not a string";
        QTest::newRow("binary: unknown object") << binary({bytes({0x00})}) << "unknown kind 0x00";
        QTest::newRow("binary: ASCII string with a high byte") << binary({ascii("\xe9")}) << "not ASCII";
        // These are only 200 values, so the depth alone is refused.
        QTest::newRow("binary: deep nesting") << nestedArrays(200) << "nest deeper than 128 levels";
        // Forty levels are within the depth limit, but they unfold to 2^40 - 1 values.
        QTest::newRow("binary: arrays shared many times") << sharedArrays(40) << "more than 100000 values";
        QTest::newRow("binary: one string shared many times")
            << sharedString(100, 1000) << "its text and data come to more than 16777216 bytes";
        // The low half of a UID's marker is its length less one, so 0x88 means nine bytes. The
        // number in them is only 258: the width is refused, not the value. The same holds for the
        // 7 in the sixteen bytes below.
        QTest::newRow("binary: UID of nine bytes") << binary({bytes({0x88}) + bigEndian(1, 8) + char(2)}) << "UID is wider than 64 bits";
        QTest::newRow("binary: UID of sixteen bytes")
            << binary({bytes({0x8F}) + bigEndian(0, 8) + bigEndian(7, 8)}) << "UID is wider than 64 bits";
    }
    void refusesDamagedLists() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const Result<PlistValue> read = PropertyList::read(bytes);
        QVERIFY(!read.ok());
        // Every refusal has the same opening, whichever form the list was in and whichever check
        // stopped it.
        QVERIFY2(read.message().startsWith("damaged property list: ") && read.message().contains(reason),
                 qPrintable(read.message()));
    }

    // The running application reads its own Info.plist at start: a damaged
    // one in a newly installed bundle is a failure, not the end of the app.
    void infoPlistOfADamagedBundle_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("xml") << xml(nul("<dict><key>CFBundleVersion</key><string>7@</string></dict>"));
        // The key is sound and only its value holds a NUL, so the damage lies in the very entry an
        // application would ask for.
        QTest::newRow("binary") << binary({bytes({0xD1, 1, 2}), ascii("CFBundleVersion"), utf16(QString("7") + QChar(0))});
    }
    void infoPlistOfADamagedBundle() {
        QFETCH(QByteArray, bytes);
        const QString bundle = dir.filePath("Damaged.app");
        QVERIFY(QDir().mkpath(bundle + "/Contents"));
        QFile file(InfoPlist::plistPathOf(bundle));
        // Both rows write into the same bundle, so the earlier row's bytes are dropped first.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
        // Closing writes out what is still buffered; InfoPlist opens the file by itself.
        file.close();
        const InfoPlist info = InfoPlist::read(bundle);
        QCOMPARE(info.failure, InfoPlist::Failure::notPlist);
        // Nothing is kept from a list that fails part way, not even entries read before the
        // damage.
        QVERIFY(info.strings.isEmpty());
    }
};

// Runs the tests under a QCoreApplication, without a window system. The include after it brings in
// the code moc generates, needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(PropertyListTest)
#include "PropertyListTest.moc"

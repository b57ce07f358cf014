/*
 * Checks how a typed prompt is turned into a quick action: scatter, restore, status, walk, pin, or
 * the general agent task when nothing matches. Each row of classify_data pairs a prompt with the
 * whole intent it should give, and classify compares the two. Expected pins and walks are built
 * from the same place table the classifier uses, so those rows test which place is chosen, while
 * placeTable holds some of the table's own values fixed.
 */
#include "farm/ChatQuickIntent.h"

#include <QTest>

using namespace tovrel;

// Lets the intent travel through QVariant, which addColumn and QFETCH need. The macro has to stand
// outside any namespace and name the type in full.
Q_DECLARE_METATYPE(tovrel::ChatQuickIntent)

namespace {

using I = ChatQuickIntent;

// Rows count from 1, so pinAt(4) reads index 3, the London row. With nine places, row must lie
// between 1 and 9.
I pinAt(int row) {
    const I::Place &p = I::knownPlaces().at(row - 1).place;
    return I::roamPin(p.title, p.lat, p.lon);
}

// Same row numbers as pinAt, but a walk also needs the place's destination.
I walkAt(int row) {
    const I::Place &p = I::knownPlaces().at(row - 1).place;
    return I::roamWalk(p.title, p.lat, p.lon, p.destLat, p.destLon);
}

// Text for a failed comparison. QTest::toString returns memory that the test library frees.
// Coordinates are cut to four decimals, so two intents that differ by less than that print alike.
char *describe(const I &i) {
    return QTest::toString(QString::asprintf("kind %d, %s, %.4f, %.4f, %.4f, %.4f, %.0f", int(i.kind),
                                             qPrintable(i.placeTitle), i.lat, i.lon, i.destLat, i.destLon, i.radiusM));
}

} // namespace

namespace tovrel {
// QCOMPARE finds this overload by argument-dependent lookup, so it has to live in the type's own
// namespace; without it a failure would not show the values.
char *toString(const ChatQuickIntent &i) {
    return describe(i);
}
} // namespace tovrel

class ChatQuickIntentTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void classify_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<I>("intent");
        const QString tokyo = QStringLiteral("Shibuya · TKY");

        QTest::newRow("empty") << QString() << I::agentTask();
        QTest::newRow("blank") << QStringLiteral("   ") << I::agentTask();
        QTest::newRow("plain task") << QStringLiteral("open instagram and like three posts") << I::agentTask();

        QTest::newRow("scatter around tokyo") << QStringLiteral("Scatter the phones around Tokyo")
                                              << I::roamScatter(tokyo, 35.6595, 139.7004, 450);
        // Both words are present and scatter is tried first. No place is named, so the centre
        // falls back to the first row, SoHo.
        QTest::newRow("scatter wins over restore")
            << QStringLiteral("scatter and restore gps") << I::roamScatter(QStringLiteral("SoHo · NYC"), 40.7233, -74.003, 450);

        QTest::newRow("restore upper case") << QStringLiteral("RESTORE GPS") << I::roamRestore();
        QTest::newRow("restored hardware location") << QStringLiteral("restored the hardware") << I::roamRestore();
        QTest::newRow("restore without gps words") << QStringLiteral("restore the app") << I::agentTask();
        QTest::newRow("restore comes before status")
            << QStringLiteral("show gps status and restore location") << I::roamRestore();

        QTest::newRow("check gps status") << QStringLiteral("check gps status") << I::fleetStatus();
        QTest::newRow("where, show roam") << QStringLiteral("where are my phones? show roam") << I::fleetStatus();
        QTest::newRow("show location") << QStringLiteral("show location") << I::fleetStatus();
        QTest::newRow("show without roam words") << QStringLiteral("show me miami") << I::agentTask();

        QTest::newRow("walk to tribeca") << QStringLiteral("walk to tribeca") << walkAt(2);
        QTest::newRow("walk route, default place") << QStringLiteral("walk route") << walkAt(1);
        QTest::newRow("walking counts") << QStringLiteral("start walking in london") << walkAt(4);
        // A known place is not enough: "walk in" does not count as a walk request, while "walk
        // to", "walk route" and "walking" in the rows around it do.
        QTest::newRow("walk in a place outside the walk words") << QStringLiteral("walk in williamsburg") << I::agentTask();
        QTest::newRow("walk route in williamsburg") << QStringLiteral("walk route in williamsburg") << walkAt(3);
        QTest::newRow("walk around") << QStringLiteral("walk around") << I::agentTask();
        // SoHo is row 1 and Miami row 6. The order of the table decides, not the order or role of
        // the places in the sentence.
        QTest::newRow("earlier row wins") << QStringLiteral("walk from soho to miami") << walkAt(1);

        QTest::newRow("teleport to london") << QStringLiteral("Teleport phone to London") << pinAt(4);
        QTest::newRow("spoof shoreditch") << QStringLiteral("spoof location to shoreditch") << pinAt(5);
        QTest::newRow("pin gps wynwood") << QStringLiteral("pin gps at wynwood") << pinAt(7);
        QTest::newRow("set location brooklyn") << QStringLiteral("set location brooklyn") << pinAt(3);
        QTest::newRow("unknown place is the first row") << QStringLiteral("teleport to paris") << pinAt(1);
        QTest::newRow("new york keyword") << QStringLiteral("teleport to new york") << pinAt(1);
        // Intended: keywords match as plain substrings, so "la" is found in
        // "place" and "mia" in "academia".
        QTest::newRow("la inside place") << QStringLiteral("teleport to a random place") << pinAt(8);
        QTest::newRow("mia inside academia") << QStringLiteral("teleport to the academia") << pinAt(6);
        QTest::newRow("la inside atlanta") << QStringLiteral("pin phone in atlanta") << pinAt(8);
        QTest::newRow("tokyo") << QStringLiteral("teleport to tokyo") << pinAt(9);
        // "pin" needs a companion word such as the "gps" or "phone" in the rows above.
        QTest::newRow("pin alone is not a pin") << QStringLiteral("pin the app") << I::agentTask();

        // Surrounding whitespace, line breaks and tabs included, must not change the result.
        QTest::newRow("spaces and line breaks around")
            << QStringLiteral(" \n\tTeleport to London \r\n ") << pinAt(4);
    }
    void classify() {
        QFETCH(QString, text);
        QFETCH(I, intent);
        QCOMPARE(I::classify(text), intent);
    }

    void placeTable() {
        const auto &places = I::knownPlaces();
        QCOMPARE(places.size(), 9);
        const I::Place first = places.first().place;
        QCOMPARE(first.title, QStringLiteral("SoHo · NYC"));
        QCOMPARE(first.destLat, 40.7268);
        QCOMPARE(first.destLon, -73.9982);
        QCOMPARE(places.last().place.title, QStringLiteral("Shibuya · TKY"));
        // Titles carry a middle dot between spaces.
        for (const auto &row : places)
            QVERIFY2(row.place.title.contains(QStringLiteral(" \u00b7 ")), qPrintable(row.place.title));
        QCOMPARE(I::matchPlaceInPrompt(QStringLiteral("MAYFAIR")).title, QStringLiteral("Mayfair · LDN"));
        // An unknown place gives the first row rather than an empty one, so reordering the table
        // changes the default for pins, walks and scatters.
        QCOMPARE(I::matchPlaceInPrompt(QStringLiteral("nowhere")).title, first.title);
    }
};

// No widgets are involved, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(ChatQuickIntentTest)
#include "ChatQuickIntentTest.moc"

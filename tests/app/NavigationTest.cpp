/*
 * Tests how the app is navigated: section names, the sidebar and menu commands, the tray menu and
 * its icon, and the merging of two alert lists. Tests with many cases come as pairs, where a slot
 * ending in _data fills a table and its partner runs once per row, fetching columns by name. The
 * small helpers above the class build alerts and flatten results to plain strings, so a failed
 * comparison prints something readable. The test class holds no fields, so the tests share no
 * state and need no particular order.
 */
#include "app/AppSection.h"
#include "app/AppState.h"
#include "app/MenuBarLines.h"
#include "app/NavCommands.h"
#include "farm/Alert.h"

#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

using namespace tovrel;

// Table columns pass through Qt's metatype system, which has to know these types by the time
// addColumn and QFETCH use them. The macro must stand outside any namespace, hence the full names
// despite the using directive above.
Q_DECLARE_METATYPE(std::optional<tovrel::AppSection>)
Q_DECLARE_METATYPE(QList<tovrel::Alert>)

namespace {

// Only id and ts vary, as the merge cases turn on nothing else; fields not set here keep the
// defaults of Alert.
Alert alert(const QString &id, double ts) {
    Alert a;
    a.id = id;
    a.ts = ts;
    a.level = QStringLiteral("warn");
    return a;
}

// Keeps the order of the list, so comparing the result checks the sorting as well as which alerts
// are left.
QStringList ids(const QList<Alert> &alerts) {
    QStringList out;
    for (const Alert &a : alerts)
        out.append(a.id);
    return out;
}

// Writes each line's place into its text: brackets for refresh, angle brackets for quit, dashes
// for a separator. One string list can then check both wording and kind.
QStringList texts(const QList<MenuBarLines::Line> &lines) {
    using Line = MenuBarLines::Line;
    QStringList out;
    for (const auto &l : lines) {
        switch (l.place) {
        case Line::aboveRefresh:
        // Both separators come out alike; trayMenuLines tells them apart by comparing the places
        // themselves.
        case Line::aboveQuit: out.append(QStringLiteral("---")); break;
        case Line::refresh: out.append(QStringLiteral("[") + l.text + QStringLiteral("]")); break;
        case Line::quit: out.append(QStringLiteral("<") + l.text + QStringLiteral(">")); break;
        // The count, quarantine and unreachable lines land here with their text bare, as would any
        // place added later.
        default: out.append(l.text); break;
        }
    }
    return out;
}

} // namespace

class NavigationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds this table by name: the test's own name plus _data. Rename the two together,
    // or the test runs without its rows.
    void sectionFromRawValue_data() {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<std::optional<AppSection>>("expected");
        // The value streamed into a row must have exactly the column's type, so the section is
        // wrapped in an optional here and an empty optional is spelled out below.
        QTest::newRow("Devices") << QStringLiteral("Devices") << std::optional(AppSection::devices);
        QTest::newRow("Tasks is calendar") << QStringLiteral("Tasks") << std::optional(AppSection::calendar);
        QTest::newRow("Chat is agent") << QStringLiteral("Chat") << std::optional(AppSection::agent);
        QTest::newRow("Remote") << QStringLiteral("Remote") << std::optional(AppSection::remote);
        // The raw value is the shown title, not the enumerator: "Tasks" gives calendar, while
        // "calendar" itself gives nothing. The rows after it show that case counts and that blanks
        // are not trimmed.
        QTest::newRow("case name calendar") << QStringLiteral("calendar") << std::optional<AppSection>();
        QTest::newRow("case name agent") << QStringLiteral("agent") << std::optional<AppSection>();
        QTest::newRow("lower-case title") << QStringLiteral("devices") << std::optional<AppSection>();
        QTest::newRow("trailing blank") << QStringLiteral("Remote ") << std::optional<AppSection>();
        QTest::newRow("empty") << QString() << std::optional<AppSection>();
    }
    void sectionFromRawValue() {
        QFETCH(QString, raw);
        QFETCH(std::optional<AppSection>, expected);
        QCOMPARE(AppSections::fromRawValue(raw), expected);
    }

    void everySectionRoundTripsAndSitsInOneGroup() {
        const QList<AppSection> all = AppSections::allCases();
        QCOMPARE(all.size(), 9);
        QList<AppSection> shown;
        for (const SidebarGroup &g : AppSections::sidebarGroups())
            shown += g.members;
        QCOMPARE(shown.size(), 9);
        for (AppSection s : all) {
            // Also fails if two sections share a raw value, since the lookup can return only one
            // of them.
            QCOMPARE(AppSections::fromRawValue(AppSections::rawValue(s)), std::optional(s));
            // A count of 0 would be a section the sidebar leaves out, 2 one that sits in two
            // groups.
            QCOMPARE(shown.count(s), 1);
        }
    }

    // The commands number the sections by declaration; the sidebar shows
    // them in its own order, with Remote second although it is Ctrl+9.
    void commandsFollowDeclarationNotSidebarOrder() {
        const auto entries = NavCommands::entries();
        // Nine sections, one entry without a title, then Wall Mode. A failed QCOMPARE leaves the
        // test at once, so the fixed indexes below stay in range.
        QCOMPARE(entries.size(), 11);
        const QList<AppSection> all = AppSections::allCases();
        for (int i = 0; i < 9; ++i) {
            QCOMPARE(entries[i].section, std::optional(all[i]));
            QCOMPARE(entries[i].title, AppSections::rawValue(all[i]));
            // Index 0 is Ctrl+1 and index 8 is Ctrl+9. Tasks, at index 2, gets Ctrl+3 although the
            // sidebar lists it fourth, so moving an enumerator changes shortcuts.
            QCOMPARE(entries[i].shortcut, QKeySequence(QStringLiteral("Ctrl+") + QString::number(i + 1)));
        }
        QCOMPARE(entries[2].title, QStringLiteral("Tasks"));
        QCOMPARE(entries[8].section, std::optional(AppSection::remote));
        QVERIFY(entries[9].title.isEmpty());
        QCOMPARE(entries[10].title, QStringLiteral("Wall Mode"));
        QCOMPARE(entries[10].shortcut, QKeySequence(QStringLiteral("Ctrl+Shift+F")));

        const QList<SidebarGroup> groups = AppSections::sidebarGroups();
        QStringList titles;
        QList<AppSection> shown;
        for (const auto &g : groups) {
            titles.append(g.title);
            shown += g.members;
        }
        QCOMPARE(titles, (QStringList{QStringLiteral("Devices"), QStringLiteral("Tasks"), QStringLiteral("Diagnostics"),
                                      QStringLiteral("System")}));
        QCOMPARE(shown, (QList<AppSection>{AppSection::devices, AppSection::remote, AppSection::logs,
                                           AppSection::calendar, AppSection::approvals, AppSection::agent,
                                           AppSection::activity, AppSection::alerts, AppSection::settings}));
    }

    void menuCommandsSetTheSectionAndOpenTheWall() {
        AppState state;
        QCOMPARE(state.section(), AppSection::devices);
        // Attached before the first trigger, so its count covers every change the menu causes.
        QSignalSpy changed(&state, &AppState::sectionChanged);
        int wallOpened = 0;
        QMenu menu;
        NavCommands::Actions commands(state, [&] { ++wallOpened; });
        commands.fill(&menu);
        // Matches the whole text, so a mnemonic ampersand added to a title would stop it from
        // being found.
        auto action = [&](const QString &title) -> QAction * {
            for (QAction *a : menu.actions())
                if (a->text() == title)
                    return a;
            return nullptr;
        };
        action(QStringLiteral("Tasks"))->trigger();
        QCOMPARE(state.section(), AppSection::calendar);
        action(QStringLiteral("Tasks"))->trigger(); // already shown: nobody hears of it
        QCOMPARE(changed.count(), 1);
        action(QStringLiteral("Remote"))->trigger();
        QCOMPARE(state.section(), AppSection::remote);
        QCOMPARE(wallOpened, 0);
        action(QStringLiteral("Wall Mode"))->trigger();
        QCOMPARE(wallOpened, 1);
        // Opening the wall leaves the section where it was, on Remote.
        QCOMPARE(state.section(), AppSection::remote);
    }

    void trayMenuLines_data() {
        QTest::addColumn<int>("ready");
        QTest::addColumn<int>("busy");
        QTest::addColumn<int>("queued");
        QTest::addColumn<int>("quarantined");
        QTest::addColumn<bool>("devicesRead");
        QTest::addColumn<bool>("jobsRead");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("symbol");
        // The closing lines shared by the rows, including the unreachable one: refresh and quit
        // stay on offer whatever the farm's state.
        const QStringList tail{QStringLiteral("---"), QStringLiteral("[Refresh now]"), QStringLiteral("---"),
                               QStringLiteral("<Quit Tovrel>")};
        QTest::newRow("empty farm") << 0 << 0 << 0 << 0 << true << true << true
                                    << (QStringList{QStringLiteral("ready 0 · busy 0 · queued 0")} + tail)
                                    << QStringLiteral("0·0") << QStringLiteral("iphone");
        QTest::newRow("two quarantined")
            << 5 << 1 << 12 << 2 << true << true << true
            << (QStringList{QStringLiteral("ready 5 · busy 1 · queued 12"), QStringLiteral("⚠️ 2 quarantined")} + tail)
            << QStringLiteral("5·1") << QStringLiteral("exclamationmark.triangle.fill");
        // The label keeps the held counts while the menu says unreachable.
        QTest::newRow("unreachable") << 3 << 2 << 1 << 1 << false << false << false
                                     << (QStringList{QStringLiteral("farm daemon unreachable")} + tail)
                                     << QStringLiteral("3·2") << QStringLiteral("exclamationmark.triangle.fill");
        // One list read: its counts are current, the other's are marked.
        QTest::newRow("phones not read")
            << 3 << 2 << 1 << 1 << false << true << true
            << (QStringList{QStringLiteral("ready 3 (last known) · busy 2 (last known) · queued 1"),
                            QStringLiteral("⚠️ 1 quarantined (last known)")} +
                tail)
            << QStringLiteral("3·2") << QStringLiteral("exclamationmark.triangle.fill");
        // Only the queued count comes from the job list, so it alone is marked. With nothing
        // quarantined, an unread job list does not bring up the warning symbol.
        QTest::newRow("jobs not read") << 3 << 2 << 1 << 0 << true << false << true
                                       << (QStringList{QStringLiteral("ready 3 · busy 2 · queued 1 (last known)")} + tail)
                                       << QStringLiteral("3·2") << QStringLiteral("iphone");
        // Four digits show that neither the menu nor the label puts in a thousands separator.
        QTest::newRow("no grouping") << 1234 << 0 << 0 << 0 << true << true << true
                                     << (QStringList{QStringLiteral("ready 1234 · busy 0 · queued 0")} + tail)
                                     << QStringLiteral("1234·0") << QStringLiteral("iphone");
    }
    void trayMenuLines() {
        QFETCH(int, ready);
        QFETCH(int, busy);
        QFETCH(int, queued);
        QFETCH(int, quarantined);
        QFETCH(bool, devicesRead);
        QFETCH(bool, jobsRead);
        QFETCH(QStringList, lines);
        QFETCH(QString, label);
        QFETCH(QString, symbol);
        QFETCH(bool, connected);
        // Filled by position: four ints, then three bools. Swapping two of the same type still
        // compiles, so the order must follow the struct's fields.
        const FleetCounts counts{ready, busy, queued, quarantined, devicesRead, jobsRead, connected};
        const QList<MenuBarLines::Line> made = MenuBarLines::lines(counts);
        QCOMPARE(texts(made), lines);
        // The menu keeps one entry per place, in the order of the places:
        // lines out of that order would show in another.
        for (qsizetype i = 1; i < made.size(); ++i)
            QVERIFY(made[i - 1].place < made[i].place);
        QCOMPARE(MenuBarLines::labelText(counts), label);
        QCOMPARE(MenuBarLines::labelSymbol(counts), symbol);
    }

    // The tray icon stands out from a light tray as from a dark one: enough
    // of its pixels reach a contrast of 3:1 against the tray behind it.
    void trayIconReadsOnLightAndDarkTrays_data() {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QColor>("tray");
        for (const char *symbol : {"iphone", "exclamationmark.triangle.fill"}) {
            const QString s = QString::fromLatin1(symbol);
            QTest::addRow("%s on white", symbol) << s << QColor(Qt::white);
            QTest::addRow("%s on a light grey", symbol) << s << QColor(225, 225, 225);
            QTest::addRow("%s on black", symbol) << s << QColor(Qt::black);
            QTest::addRow("%s on a dark grey", symbol) << s << QColor(48, 48, 48);
        }
    }
    void trayIconReadsOnLightAndDarkTrays() {
        QFETCH(QString, symbol);
        QFETCH(QColor, tray);
        // Relative luminance as WCAG defines it: undo the sRGB curve per channel, then weight the
        // channels. Black gives 0 and white 1.
        const auto luminance = [](QColor c) {
            const auto channel = [](qreal v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        for (const int side : {16, 22, 32}) {
            QImage shown(side, side, QImage::Format_ARGB32);
            shown.fill(tray);
            {
                // The inner block destroys the painter, which ends the painting before the pixels
                // are read.
                QPainter p(&shown);
                MenuBarLines::trayIcon(symbol).paint(&p, shown.rect());
            }
            const qreal behind = luminance(tray);
            int standingOut = 0;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    const qreal l = luminance(shown.pixelColor(x, y));
                    // Putting the lighter value on top makes the ratio work for light and dark
                    // trays alike. Against white a pixel counts at a luminance of 0.30 or less,
                    // against black at 0.10 or more.
                    standingOut += (std::max(l, behind) + 0.05) / (std::min(l, behind) + 0.05) >= 3.0;
                }
            // Integer division sets the least count: 42 of 256 pixels at side 16, 80 of 484 at 22,
            // 170 of 1024 at 32.
            QVERIFY2(standingOut >= side * side / 6,
                     qPrintable(QString::number(standingOut) + QStringLiteral(" of ") + QString::number(side * side) +
                                QStringLiteral(" pixels at ") + QString::number(side)));
        }
    }

    void alertMerge_data() {
        QTest::addColumn<QList<Alert>>("farm");
        QTest::addColumn<QList<Alert>>("publish");
        QTest::addColumn<double>("clearedBefore");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("both empty") << QList<Alert>{} << QList<Alert>{} << 0.0 << QStringList{};
        QTest::newRow("newest first across sources")
            << QList<Alert>{alert("f1", 30), alert("f2", 10)} << QList<Alert>{alert("p1", 20), alert("p2", 40)} << 0.0
            << QStringList{"p2", "f1", "p1", "f2"};
        // With four equal stamps only the input order can decide, so the sort has to be stable and
        // start from farm followed by publish.
        QTest::newRow("equal stamps keep farm before publish and each source's order")
            << QList<Alert>{alert("f1", 5), alert("f2", 5)} << QList<Alert>{alert("p1", 5), alert("p2", 5)} << 0.0
            << QStringList{"f1", "f2", "p1", "p2"};
        // Only stamps strictly above the watermark stay: 100 and 99 go, 100.001 is kept.
        QTest::newRow("stamp equal to watermark is dropped")
            << QList<Alert>{alert("f1", 100), alert("f2", 100.001)} << QList<Alert>{alert("p1", 99)} << 100.0
            << QStringList{"f2"};
        QTest::newRow("watermark after everything")
            << QList<Alert>{alert("f1", 1)} << QList<Alert>{alert("p1", 2)} << 50.0 << QStringList{};
        // NaN compares false with every number, so it has no place in a sort order and must be
        // gone before sorting.
        QTest::newRow("a NaN stamp is never listed")
            << QList<Alert>{alert("f1", std::nan(""))} << QList<Alert>{alert("p1", 2)} << 0.0 << QStringList{"p1"};
        QTest::newRow("source order out of time order is sorted")
            << QList<Alert>{alert("f1", 1), alert("f2", 3), alert("f3", 2)} << QList<Alert>{} << 0.0
            << QStringList{"f2", "f3", "f1"};
    }
    void alertMerge() {
        QFETCH(QList<Alert>, farm);
        QFETCH(QList<Alert>, publish);
        QFETCH(double, clearedBefore);
        QFETCH(QStringList, expected);
        QCOMPARE(ids(Alert::merge(farm, publish, clearedBefore)), expected);
    }
};

// Supplies main and the application object that QMenu needs. The moc include after it is required
// because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(NavigationTest)
#include "NavigationTest.moc"

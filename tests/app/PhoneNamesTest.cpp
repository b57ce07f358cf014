#include "agent/AgentFixture.h"
#include "agent/AgentPageModel.h"
#include "agent/AgentPageRunner.h"
#include "agent/AgentView.h"
#include "design/ElidingLabel.h"
#include "devices/DeviceCard.h"
#include "devices/DeviceCardFacts.h"
#include "devices/DeviceDetailView.h"
#include "devices/DeviceRow.h"
#include "devices/DevicesView.h"
#include "devices/EnrollModel.h"
#include "farm/FarmClient.h"
#include "farmviews/NeedsHumanBanner.h"
#include "history/Chip.h"
#include "roam/FleetRoamCluster.h"
#include "roam/FleetRoamMapView.h"
#include "screens/InteractiveMJPEGView.h"
#include "screens/MJPEGStreamRegistry.h"
#include "screens/PhoneWindow.h"
#include "screens/WallTile.h"
#include "support/Patience.h"
#include "support/PlainPhoneViews.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <functional>

using namespace tovrel;
using namespace tovrel::test;

namespace {

const QString key = QStringLiteral("farm-07");

// What one place shows of the phone `key`, and the name a request it sends
// for the phone carries, where it sends one.
struct Shown {
    QStringList texts;
    std::optional<QString> asked;
};

// A place where a phone's name shows, given the phone's name.
using Place = std::function<Shown(const QString &name)>;

// A ready phone that needs a person, without a stream, named `name`.
DeviceInfo phone(const QString &name) {
    DeviceInfo d;
    d.key = key;
    d.name = name;
    d.model = QStringLiteral("iPhone 15");
    d.status = QStringLiteral("ready");
    d.wdaPort = 8100;
    d.medicOutcome = QStringLiteral("blocked");
    d.medicMessage = QStringLiteral("Needs a person");
    return d;
}

// Nobody answers: the places are given the fleet by hand.
QUrl deadFarm() {
    return QUrl(QStringLiteral("http://127.0.0.1:9/"));
}

// Shown on screen, or a text that says it was not.
QString exposed(QWidget &window) {
    window.show();
    return QTest::qWaitForWindowExposed(&window, kPatienceMs) ? QString() : QStringLiteral("not shown");
}

Shown fleetPage(const QString &name) {
    FarmClient farm(deadFarm());
    farm.setDevices({phone(name)});
    DevicesView::Ports ports;
    ports.detailViews = plainPhoneViews();
    ports.banner.farmInstalled = [] { return true; };
    DevicesView page(farm, ports);
    page.resize(1280, 900);
    Shown shown{{exposed(page)}, std::nullopt};
    const QList<DeviceCard *> cards = page.phoneRow()->cards();
    shown.texts << (cards.isEmpty() ? QStringLiteral("no card") : cards.first()->nameText());
    shown.texts << (page.needsHumanBanner() ? page.needsHumanBanner()->lines() : QStringList{QStringLiteral("no banner")});
    return shown;
}

Shown detailSheet(const QString &name) {
    FarmClient farm(deadFarm());
    farm.setDevices({phone(name)});
    DeviceDetailView detail(farm, key, plainPhoneViews());
    Shown shown{{exposed(detail), detail.titleLabel()->fullText()}, std::nullopt};
    // Remove asks first, naming the phone.
    detail.actionButtons().at(4)->click();
    if (!QTest::qWaitFor([&] { return detail.confirmation() != nullptr; }, kPatienceMs))
        return Shown{{QStringLiteral("no confirmation")}, std::nullopt};
    shown.texts << detail.confirmation()->text() << detail.confirmation()->informativeText();
    detail.confirmation()->button(QMessageBox::Cancel)->click();
    if (!QTest::qWaitFor([&] { return detail.confirmation() == nullptr; }, kPatienceMs))
        shown.texts << QStringLiteral("the confirmation stayed");
    return shown;
}

Shown cardLabelAndEnrolment(const QString &name) {
    EnrollResult enrolled;
    enrolled.device = phone(name);
    enrolled.wdaReady = true;
    return Shown{{DeviceCardFacts::accessibleLabel(phone(name)), EnrollModel::resultHeadline(enrolled)}, std::nullopt};
}

// A detected phone has no key: a name that shows as nothing counts as none.
Shown detectedPhone(const QString &name) {
    DetectedDevice detected;
    detected.enrolled = true;
    detected.name = name;
    return Shown{{EnrollModel::enrolledText(detected)}, std::nullopt};
}

Shown agentPage(const QString &name) {
    AgentFarm f;
    if (!f.start())
        return Shown{{QStringLiteral("no farm")}, std::nullopt};
    f.setFleet({AgentFarm::phoneJson(key, name, 1), AgentFarm::phoneJson("k2", "Pixel 7", 2)});
    await(f.farm->refresh());
    auto model = AgentPageModel::create(*f.farm, f.clock, f.sleeper);
    AgentView view(model);
    const QList<Chip *> chips = view.runner()->deviceChips();
    if (chips.size() != 2)
        return Shown{{QString::number(chips.size()) + QStringLiteral(" chips")}, std::nullopt};
    Shown shown{{chips[0]->label()}, std::nullopt};
    chips[0]->click();
    shown.texts << model->targetLabel() << model->traceHeading();
    shown.asked = model->device();
    return shown;
}

Shown roamMapRow(const QString &name) {
    return Shown{{FleetRoamMapView::row(phone(name), 0, FleetRoamCluster::clusters().at(0), std::nullopt).name},
                 std::nullopt};
}

Shown wallPlate(const QString &name) {
    ManualSleeper sleeper;
    sleeper.hold = true;
    MJPEGStreamRegistry registry(sleeper);
    WallTile tile(phone(name), registry);
    tile.resize(300, 520);
    const QImage drawn = tile.grab().toImage();
    const QString pixels = QStringLiteral("drawn ") + QString::number(qHashBits(drawn.constBits(), size_t(drawn.sizeInBytes())), 16);
    return Shown{{pixels, tile.accessibleName()}, std::nullopt};
}

Shown phoneWindow(const QString &name) {
    FarmClient farm(deadFarm());
    farm.setDevices({phone(name)});
    PhoneWindow window(key, farm, plainPhoneViews());
    Shown shown{{exposed(window), window.windowTitle()}, std::nullopt};
    for (const ElidingLabel *l : window.findChildren<ElidingLabel *>())
        shown.texts << l->fullText();
    shown.texts << window.screen()->claimButton()->accessibleName();
    return shown;
}

} // namespace

Q_DECLARE_METATYPE(Place)

// Wherever a phone's name shows, a name that would show as nothing (three
// zero-width spaces) shows as the phone would if its name were its key:
// every place draws and says the key, none of the blank, while a request
// still names the phone as the farm spells it.
class PhoneNamesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aNameThatShowsAsNothingShowsTheKey_data() {
        QTest::addColumn<Place>("place");
        QTest::addColumn<QString>("standIn"); // the name it is shown as
        QTest::newRow("fleet card and the banner of phones that need a person") << Place(fleetPage) << key;
        QTest::newRow("detail sheet title and removal confirmation") << Place(detailSheet) << key;
        QTest::newRow("card's spoken label and the enrolment's answer") << Place(cardLabelAndEnrolment) << key;
        QTest::newRow("detected phone") << Place(detectedPhone) << QString();
        QTest::newRow("agent page chip, chosen phone and trace") << Place(agentPage) << key;
        QTest::newRow("roam map row") << Place(roamMapRow) << key;
        QTest::newRow("wall plate") << Place(wallPlate) << key;
        QTest::newRow("phone window title, header and take control") << Place(phoneWindow) << key;
    }

    void aNameThatShowsAsNothingShowsTheKey() {
        QFETCH(Place, place);
        QFETCH(QString, standIn);
        const QString blank(3, QChar(0x200B));
        const Shown shown = place(blank);
        const Shown asStandIn = place(standIn);
        QCOMPARE(shown.texts, asStandIn.texts);
        for (const QString &text : shown.texts)
            QVERIFY2(!text.contains(QChar(0x200B)), qPrintable(text));
        if (!standIn.isEmpty())
            QVERIFY2(shown.texts.join(QLatin1Char('|')).contains(standIn), qPrintable(shown.texts.join(QLatin1Char('|'))));
        if (shown.asked)
            QCOMPARE(*shown.asked, blank); // the farm still knows it by that name
    }
};

QTEST_MAIN(PhoneNamesTest)
#include "PhoneNamesTest.moc"

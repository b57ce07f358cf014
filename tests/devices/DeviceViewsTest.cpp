// The fleet page's views offscreen, against a farm set by hand, fake streams
// and a scripted farm.
#include "design/ElidingLabel.h"
#include "design/LiveDot.h"
#include "design/Theme.h"
#include "design/WholeText.h"
#include "devices/CardShadow.h"
#include "devices/DeviceCard.h"
#include "devices/DeviceCardFacts.h"
#include "devices/DeviceDetailView.h"
#include "devices/DeviceRow.h"
#include "devices/DevicesView.h"
#include "devices/EnrollView.h"
#include "devices/FleetCapsule.h"
#include "devices/RoamHeaderBadge.h"
#include "farmviews/NeedsHumanBanner.h"
#include "farmviews/UnreadableFleetNotice.h"
#include "core/Clock.h"
#include "core/ShownText.h"
#include "farm/FarmClient.h"
#include "machinelink/OwnerBootstrapModel.h"
#include "machinelink/PortalSetupCallout.h"
#include "publishing/SmallSpinner.h"
#include "screens/FakeMJPEGSource.h"
#include "screens/MJPEGStreamRegistry.h"
#include "screens/MJPEGView.h"
#include "screens/PhoneWindow.h"
#include "screens/PhoneWindowModel.h"
#include "support/Await.h"
#include "support/FakeHttpServer.h"
#include "support/JobsFarm.h"
#include "support/LayoutCheck.h"
#include "support/OnePhoneFarm.h"
#include "support/OutsideText.h"
#include "support/Patience.h"
#include "support/PlainPhoneViews.h"
#include "support/WholeTextCopy.h"

#include "HostileValues.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <QTextDocument>

#include <memory>

using namespace tovrel;
using namespace tovrel::test;

Q_DECLARE_METATYPE(tovrel::test::FakeHttpReply)

namespace {

// The farm sees one iPhone on the cable, "u1", not enrolled yet.
void detectsOnePhone(FakeHttpServer &server) {
    server.setDefault("/devices/detect",
                      FakeHttpReply::json(200, QJsonObject{{"connected", QJsonArray{QJsonObject{{"udid", "u1"},
                                                                                                 {"model", "iPhone 15"},
                                                                                                 {"connection", "USB"},
                                                                                                 {"enrolled", false}}}}}));
}

// The enrolment sheet on screen with the phone of detectsOnePhone picked.
void pickTheDetectedPhone(EnrollView &view) {
    view.resize(560, 620);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view, kPatienceMs));
    QTRY_VERIFY_WITH_TIMEOUT(view.rowEnrollButton(QStringLiteral("u1")), kPatienceMs);
    view.rowEnrollButton(QStringLiteral("u1"))->click();
}

// Nobody answers: the tests set the fleet by hand.
QUrl deadFarm() { return QUrl(QStringLiteral("http://127.0.0.1:9/")); }

// The fleet page of an installed farm, shown at the size of a big window.
std::unique_ptr<DevicesView> fleetPage(FarmClient &farm) {
    DevicesView::Ports ports;
    ports.detailViews = plainPhoneViews();
    ports.banner.farmInstalled = [] { return true; };
    auto page = std::make_unique<DevicesView>(farm, ports);
    page->resize(1280, 900);
    page->show();
    return page;
}

DeviceInfo phone(const QString &key) {
    DeviceInfo d;
    d.key = key;
    d.name = QStringLiteral("Bench ") + key;
    d.model = QStringLiteral("iPhone 15");
    d.status = QStringLiteral("ready");
    d.wdaPort = 8100;
    d.mjpegPort = 9;
    return d;
}

// Phone "k" of a farm nobody answers, its stream fed by hand; a stream
// that ends is opened again only when the test lets the sleeper go.
struct FedPhone {
    ManualSleeper sleeper;
    MJPEGStreamRegistry registry{sleeper};
    FakeMJPEGSource source;
    FarmClient farm{deadFarm()};
    DeviceInfo device = phone(QStringLiteral("k"));

    FedPhone() {
        sleeper.hold = true;
        device.mjpegPort = source.port();
    }
};

RoamStatus roam(const QString &mode, bool active, bool paused, const QString &label = QStringLiteral("Lisbon")) {
    RoamStatus r;
    r.mode = mode;
    r.active = active;
    r.paused = paused;
    r.label = label;
    return r;
}

// A farm's words with markup, a link and a shortcut mark in them.
const QString hostile = QStringLiteral("Bench <b>7</b> <a href=\"file:///etc/passwd\">open me</a> & Co");
const QString marker = QStringLiteral("<b>7</b>");

// Every place under `root` where text holding `marker` would be read as
// markup: a label in a rich or guessing format, a link a click follows, a
// tooltip that does not read back as its own text.
QStringList markupLeaks(QWidget *root) {
    QStringList leaks;
    QList<QWidget *> all = root->findChildren<QWidget *>();
    all.prepend(root);
    for (QWidget *w : all) {
        if (auto *label = qobject_cast<QLabel *>(w); label && label->text().contains(marker)) {
            const bool markup = label->textFormat() == Qt::RichText || label->textFormat() == Qt::MarkdownText ||
                                (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
            if (markup || label->openExternalLinks())
                leaks << QStringLiteral("label ") + label->text();
        }
        if (!w->toolTip().isEmpty() && Qt::mightBeRichText(w->toolTip())) {
            QTextDocument shown;
            shown.setHtml(w->toolTip());
            if (shown.toPlainText().contains(QStringLiteral("open me")) && !shown.toPlainText().contains(marker))
                leaks << QStringLiteral("tooltip ") + w->toolTip();
        }
    }
    return leaks;
}

// The texts of the labels under `root` that show.
QStringList shownTexts(QWidget *root) {
    QStringList out;
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            out << label->text();
    return out;
}

QPushButton *shownButton(QWidget *root, const QString &text) {
    for (QPushButton *b : root->findChildren<QPushButton *>())
        if (b->isVisibleTo(root) && b->text() == text)
            return b;
    return nullptr;
}

// A phone record as the farm sends it.
QJsonObject phoneRecord(const QString &key, int index) {
    return QJsonObject{{"key", key},           {"name", "Bench " + key}, {"index", index},        {"model", "iPhone 15"},
                       {"udid", key + "-udid"}, {"status", "ready"},      {"consecutive_failures", 0},
                       {"session_count", 0},    {"appium_port", 4723},    {"wda_port", 8100},      {"mjpeg_port", 9}};
}

// The fleet page with plain phone views and no farm installed.
DevicesView::Ports plainFleetPorts() {
    DevicesView::Ports ports;
    ports.detailViews = plainPhoneViews();
    ports.banner.farmInstalled = [] { return false; };
    return ports;
}

bool shownAtFullSize(QWidget &page) {
    page.resize(1280, 900);
    page.show();
    return QTest::qWaitForWindowExposed(&page, kPatienceMs);
}

FakeHttpReply fleetReply(const QJsonArray &phones) { return FakeHttpReply::json(200, QJsonObject{{"devices", phones}}); }

} // namespace

class DeviceViewsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The fleet's capsules and the detail's roam badge draw the farm's words
    // on one line, and a name that is one huge character shows how it begins
    // rather than a bare "…".
    void badgesKeepOneLineAndFirstLetters() {
        const FleetCapsule::Look look{Theme::mono(10), Theme::bone, Theme::panel2, Qt::transparent, QMargins(6, 2, 6, 2)};
        FleetCapsule separated(QString(), QStringLiteral("Pin\u2028SoHo\u2029NYC"), look);
        FleetCapsule spaced(QString(), QStringLiteral("Pin SoHo NYC"), look);
        QVERIFY(test::OutsideText::drawnAlike(separated, spaced, QSize(200, 60)));
        FleetCapsule huge(QString(), HostileValues::text(HostileValues::Kind::hugeEmoji, {}), look);
        FleetCapsule bare(QString(), QStringLiteral("\u2026"), look);
        QVERIFY(!test::OutsideText::drawnAlike(huge, bare, QSize(40, 20)));
        QVERIFY(huge.sizeHint().width() < 4000);

        RoamHeaderBadge badgeA, badgeB;
        badgeA.setRoam(true, false, QStringLiteral("Pin\u2028SoHo\u2029NYC"));
        badgeB.setRoam(true, false, QStringLiteral("Pin SoHo NYC"));
        QVERIFY(test::OutsideText::drawnAlike(badgeA, badgeB, QSize(240, 60)));
    }

    // A run's suite in the detail's recent jobs: one line, cut.
    void recentJobsKeepOneLine() {
        test::FakeHttpServer server;
        QVERIFY(server.listen());
        const QString suite = QStringLiteral("check\u2028out") + QString(10'000, QLatin1Char('W'));
        test::serveOnePhoneAndRun(server, QStringLiteral("Bench"), suite);
        FarmClient farm(server.baseUrl());
        await(farm.refresh());
        DeviceDetailView detail(farm, QStringLiteral("k"), plainPhoneViews());
        detail.resize(840, 720);
        detail.show();
        QVERIFY(QTest::qWaitForWindowExposed(&detail, kPatienceMs));
        int shown = 0;
        for (const ElidingLabel *l : detail.findChildren<ElidingLabel *>()) {
            if (l->fullText() != suite)
                continue;
            ++shown;
            QVERIFY(test::OutsideText::oneLine(l->text()));
            QVERIFY(l->width() < 1000);
        }
        QVERIFY(shown > 0);
    }

    // The preview takes the stream's shape within the shapes of real phones
    // and tablets; the frame is letterboxed inside, and the row grows or
    // shrinks with its tallest card so no card is cut or overlaps its row.
    void previewShapeIsBounded_data() {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<int>("previewHeight");
        QTest::newRow("21:9 phone") << QSize(1080, 2520) << 700;
        QTest::newRow("a needle") << QSize(2, 8000) << 750;
        QTest::newRow("a ribbon") << QSize(8000, 2) << 120;
        QTest::newRow("a dot") << QSize(1, 1) << 300;
    }
    void previewShapeIsBounded() {
        QFETCH(QSize, frame);
        QFETCH(int, previewHeight);
        FedPhone fed;
        FakeMJPEGSource &source = fed.source;
        QWidget page;
        page.resize(800, 1200);
        auto *row = new DeviceRow(QStringLiteral("PHONES"), fed.farm, fed.registry, &page);
        row->setGeometry(0, 0, 800, 1200);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, kPatienceMs));
        row->setDevices({fed.device});
        DeviceCard *card = row->card(QStringLiteral("k"));
        QVERIFY(card);
        QTRY_COMPARE_WITH_TIMEOUT(source.accepted, 1, kPatienceMs);

        source.push(FakeMJPEGSource::jpeg(frame, Qt::red));
        QTRY_COMPARE_WITH_TIMEOUT(card->streamView()->height(), previewHeight, kPatienceMs);
        QCOMPARE(card->streamView()->width(), DeviceCard::previewWidth);
        // The frame keeps its own shape inside the preview.
        const QRectF content = card->streamView()->contentRect(QRectF(card->streamView()->rect()));
        QVERIFY(content.width() <= DeviceCard::previewWidth + 0.5 && content.height() <= previewHeight + 0.5);
        QVERIFY(qAbs(content.width() / content.height() - double(frame.width()) / frame.height()) < 1e-6);

        // The card is its preview and its information block, no more; the
        // row holds it whole ...
        QTRY_COMPARE_WITH_TIMEOUT(card->height(), card->sizeHint().height(), kPatienceMs);
        QVERIFY(card->height() < previewHeight + 2 * 7 + 200);
        // The row lays itself out again once the card has: asked at once, a
        // busy machine may not have got there yet.
        const auto inView = [&] { return QRect(card->mapTo(row->scrollArea()->viewport(), QPoint()), card->size()); };
        QTRY_VERIFY_WITH_TIMEOUT(row->scrollArea()->viewport()->rect().contains(inView()), kPatienceMs);
        // ... and is no taller than the card, its margins and a scroll bar.
        const int bar = row->scrollArea()->horizontalScrollBar()->sizeHint().height();
        QTRY_VERIFY_WITH_TIMEOUT(row->scrollArea()->viewport()->height() <= inView().height() + 24 + bar, kPatienceMs);
    }

    // A card whose phone's stream brings nothing it can show (frames whose
    // header claims 65,000 × 65,000, then the end of the connection) shows
    // the stream view's placeholder for the phone's status, and follows the
    // status as polls change it: "connecting…" while an agent drives the
    // phone, "no stream" otherwise.
    void cardPlaceholderFollowsTheStatus_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("laterStatus");
        QTest::addColumn<QString>("laterText");
        const QString connecting = QStringLiteral("connecting\u2026"), none = QStringLiteral("no stream");
        QTest::newRow("busy, then ready") << "busy" << connecting << "ready" << none;
        QTest::newRow("ready, then busy") << "ready" << none << "busy" << connecting;
        QTest::newRow("quarantined, then busy") << "quarantined" << none << "busy" << connecting;
    }
    void cardPlaceholderFollowsTheStatus() {
        QFETCH(QString, status);
        QFETCH(QString, text);
        QFETCH(QString, laterStatus);
        QFETCH(QString, laterText);
        FedPhone fed;
        DeviceInfo d = fed.device;
        d.status = status;
        DeviceCard card(d, fed.farm, fed.registry);
        card.setOnScreen(true);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card, kPatienceMs));
        QTRY_COMPARE_WITH_TIMEOUT(fed.source.open(), 1, kPatienceMs);
        const QByteArray unshowable = FakeMJPEGSource::claiming(FakeMJPEGSource::jpeg(QSize(40, 87), Qt::red), 65000, 65000);
        for (int i = 0; i < 6; ++i) {
            fed.source.push(unshowable);
            QTRY_VERIFY_WITH_TIMEOUT(fed.source.flushed(), kPatienceMs);
        }
        fed.source.dropAll();
        QTRY_COMPARE_WITH_TIMEOUT(fed.sleeper.parked(), 1, kPatienceMs); // all it brought has been read
        QCOMPARE(card.streamView()->placeholderText(), text);

        d.status = laterStatus;
        QVERIFY(card.setDevice(d));
        QCOMPARE(card.streamView()->placeholderText(), laterText);
    }

    // A card that goes while it shows the only view of a live stream lets
    // the stream go quietly: the stream's last change, as the card's
    // children are torn down, no longer reaches the card, whose own parts
    // are gone by then.
    void aCardGoingWithItsLiveStreamHearsNoMore() {
        FedPhone fed;
        QWidget page;
        page.resize(400, 900);
        auto *card = new DeviceCard(fed.device, fed.farm, fed.registry, &page);
        card->setOnScreen(true);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, kPatienceMs));
        QTRY_COMPARE_WITH_TIMEOUT(fed.source.accepted, 1, kPatienceMs);
        // Not the default shape: a card still listening would take that
        // back as its stream stops.
        fed.source.push(FakeMJPEGSource::jpeg(QSize(1080, 2520), Qt::red));
        QTRY_COMPARE_WITH_TIMEOUT(card->streamView()->height(), 700, kPatienceMs);

        int heard = 0;
        connect(card, &DeviceCard::heightChanged, &page, [&heard] { ++heard; });
        delete card;
        QCOMPARE(heard, 0);
    }

    // The card's roam badge keeps inside the card: a short place reads
    // whole, a long one ends in an ellipsis, never a clipped letter.
    void cardRoamBadgeFits_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("whole");
        QTest::newRow("short place") << "Lisbon" << true;
        QTest::newRow("dropped pin") << "Map Pin (40.7256, -73.9976)" << false;
        QTest::newRow("long place name")
            << "Praça do Comércio, Baixa Pombalina, Santa Maria Maior, Lisboa, Portugal" << false;
    }
    void cardRoamBadgeFits() {
        QFETCH(QString, label);
        QFETCH(bool, whole);
        ManualSleeper sleeper;
        sleeper.hold = true;
        MJPEGStreamRegistry registry(sleeper);
        FarmClient farm(deadFarm());
        DeviceInfo d = phone(QStringLiteral("k"));
        d.roam = roam(QStringLiteral("pin"), true, false, label);
        DeviceCard card(d, farm, registry);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card, kPatienceMs));
        const FleetCapsule *badge = card.roamBadge();
        QVERIFY(badge->isVisible());
        QVERIFY(badge->text().endsWith(label));
        QVERIFY(QRect(QPoint(), card.size()).contains(QRect(badge->mapTo(&card, QPoint()), badge->size())));
        if (whole) {
            QCOMPARE(badge->shownText(), badge->text());
            QVERIFY(badge->width() >= badge->sizeHint().width());
        } else {
            QVERIFY(badge->shownText().endsWith(QStringLiteral("\u2026")));
            QVERIFY(badge->text().startsWith(badge->shownText().chopped(1)));
        }
        const QFontMetricsF fm(badge->look().font);
        const qreal textRoom = badge->width() - badge->look().padding.left() - badge->look().padding.right() -
                               badge->look().symbolSize - badge->look().spacing;
        QVERIFY(fm.horizontalAdvance(badge->shownText()) <= textRoom + 1);
    }

    // A summary of many lines in the header's one-line capsule: shown on
    // one line, no taller than a short one.
    void roamBadgeIsOneLine() {
        RoamHeaderBadge shortOne, longOne;
        shortOne.setRoam(true, true, QStringLiteral("Pin \u00B7 Lisbon"));
        longOne.setRoam(true, true, QStringLiteral("Pin \u00B7 ") + QString(10000, QLatin1Char('\n')) + QStringLiteral("Lisbon"));
        QCOMPARE(longOne.text(), QStringLiteral("Pin \u00B7 Lisbon"));
        QCOMPARE(longOne.sizeHint(), shortOne.sizeHint());
        QVERIFY(!longOne.toolTip().contains(QLatin1Char('\n')));
    }

    // The header's roam badge: phosphor with a live dot while the phone
    // roams (steady while paused), ash on grey otherwise; a click opens the
    // roam tab.
    void roamBadge_data() {
        QTest::addColumn<QString>("mode"); // empty: the farm sent no roam state
        QTest::addColumn<bool>("roaming");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("pulsing");
        QTest::addColumn<QString>("text");
        QTest::newRow("real GPS") << "" << false << false << false << false << "Real GPS";
        QTest::newRow("walking") << "walk" << true << false << true << true << "";
        QTest::newRow("paused") << "walk" << true << true << true << false << "Paused \u00B7 Lisbon";
        QTest::newRow("mode off") << "off" << true << false << false << false << "Real GPS";
        QTest::newRow("not active") << "pin" << false << false << false << false << "Real GPS";
    }
    void roamBadge() {
        QFETCH(QString, mode);
        QFETCH(bool, roaming);
        QFETCH(bool, paused);
        QFETCH(bool, active);
        QFETCH(bool, pulsing);
        QFETCH(QString, text);
        FarmClient farm(deadFarm());
        DeviceInfo d = phone(QStringLiteral("k"));
        if (!mode.isEmpty())
            d.roam = roam(mode, roaming, paused);
        farm.setDevices({d});
        DeviceDetailView detail(farm, QStringLiteral("k"), plainPhoneViews());
        detail.show();
        QVERIFY(QTest::qWaitForWindowExposed(&detail, kPatienceMs));
        auto *badge = qobject_cast<RoamHeaderBadge *>(detail.roamBadge());
        QVERIFY(badge && badge->isVisible());
        LiveDot *dot = badge->findChild<LiveDot *>();
        QVERIFY(dot && dot->isVisible());
        QCOMPARE(dot->dotSize(), 5.0);
        QCOMPARE(dot->color(), active ? Theme::phosphor : Theme::ash);
        QCOMPARE(dot->isPulsing(), pulsing);
        QCOMPARE(badge->isActive(), active);
        QCOMPARE(badge->symbol(), active ? QStringLiteral("location.north.line.fill") : QStringLiteral("location"));
        QCOMPARE(badge->textColor(), active ? Theme::bone : Theme::ash);
        QCOMPARE(badge->fill(), active ? Theme::faded(Theme::phosphor, 0.14) : Theme::panel2);
        QCOMPARE(badge->edge(), active ? Theme::faded(Theme::phosphor, 0.45) : Theme::line);
        if (!text.isEmpty())
            QCOMPARE(badge->text(), text);

        // The badge follows the next poll and opens the roam tab.
        d.roam = roam("walk", true, false);
        farm.setDevices({d});
        QVERIFY(dot->isPulsing());
        QCOMPARE(dot->color(), Theme::phosphor);
        QTest::mouseClick(badge, Qt::LeftButton);
        QCOMPARE(detail.model()->tab(), DeviceDetailTab::roamGps);
    }

    // A window title reads "[*]" as the place of the window's modified mark:
    // the detail sheet's title and the removal's confirmation, which name the
    // phone, show the name as written.
    void windowTitlesShowTheNameAsWritten() {
        FarmClient farm(deadFarm());
        DeviceInfo d = phone(QStringLiteral("k"));
        d.name = QStringLiteral("Bench [*] 7");
        farm.setDevices({d});
        DeviceDetailDialog dialog(farm, QStringLiteral("k"), plainPhoneViews());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, kPatienceMs));
        QCOMPARE(dialog.windowHandle()->title(), d.name);

        DeviceDetailView &detail = *dialog.findChild<DeviceDetailView *>();
        detail.actionButtons().at(4)->click();
        QTRY_VERIFY_WITH_TIMEOUT(detail.confirmation(), kPatienceMs);
        QMessageBox *box = detail.confirmation();
        QVERIFY(QTest::qWaitForWindowExposed(box, kPatienceMs));
        QCOMPARE(box->windowHandle()->title(), QStringLiteral("Remove Bench [*] 7?"));
        box->button(QMessageBox::Cancel)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!detail.confirmation(), kPatienceMs);
    }

    // A suite named as one long word keeps to the sheet on both tabs that
    // list the phone's jobs: it ends in "…" with the whole name on hover
    // instead of widening the list past the sheet and cutting every row at
    // its right edge.
    void aLongSuiteKeepsToTheSheet_data() {
        QTest::addColumn<int>("tab");
        QTest::newRow("agent & context") << int(DeviceDetailTab::agentContext);
        QTest::newRow("recent jobs") << int(DeviceDetailTab::recentJobs);
    }
    void aLongSuiteKeepsToTheSheet() {
        QFETCH(int, tab);
        const QString suite = QStringLiteral("HarborCafeCheckoutWithSavedCardsPromoCodesAndLoyaltyPointsRegression");
        JobsFarm jobs;
        QVERIFY(jobs.start({JobsFarm::passed(7, suite, QStringLiteral("k"))}));
        FarmClient &farm = *jobs.farm;
        farm.setDevices({phone(QStringLiteral("k"))});
        DeviceDetailDialog sheet(farm, QStringLiteral("k"), plainPhoneViews());
        sheet.view()->model()->setTab(DeviceDetailTab(tab));
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet, kPatienceMs));
        QCoreApplication::processEvents(); // the lists settle
        const QStringList faults = test::LayoutCheck::faults(&sheet);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        auto *shown = qobject_cast<ElidingLabel *>(test::LayoutCheck::labelShowing(sheet.view()->currentTabContent(), suite));
        QVERIFY(shown);
        QVERIFY(shown->isElided());
        QVERIFY(test::LayoutCheck::tooltipHolds(shown, suite));
    }

    // A job list that could not be had is not a phone on which no job has
    // run: both tabs that list the phone's jobs say the list could not be
    // loaded and why, over the jobs of an older list where there are some.
    // The sheet has no farm banner, so an unreachable farm is said here too.
    void sheetJobsThatCouldNotBeHad_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<FakeHttpReply>("refused");
        QTest::addColumn<QString>("reason");
        QJsonObject noSuite = JobsFarm::passed(8, QStringLiteral("s"), QStringLiteral("k"));
        noSuite.remove(QStringLiteral("suite"));
        const FakeHttpReply withoutSuite = FakeHttpReply::json(200, QJsonObject{{"jobs", QJsonArray{noSuite}}});
        QTest::newRow("recent jobs, a record without its suite") << int(DeviceDetailTab::recentJobs) << withoutSuite
                                                                 << "suite";
        QTest::newRow("agent & context, a record without its suite")
            << int(DeviceDetailTab::agentContext) << withoutSuite << "suite";
        QTest::newRow("recent jobs, farm gone") << int(DeviceDetailTab::recentJobs) << FakeHttpReply::drop() << "";
    }
    void sheetJobsThatCouldNotBeHad() {
        QFETCH(int, tab);
        QFETCH(FakeHttpReply, refused);
        QFETCH(QString, reason);
        JobsFarm jobs;
        QVERIFY(jobs.start({}));
        FarmClient &farm = *jobs.farm;
        jobs.server.setDefault("/jobs", refused);
        await(farm.refresh());
        QVERIFY(farm.lastError());
        farm.setDevices({phone(QStringLiteral("k"))});
        DeviceDetailDialog sheet(farm, QStringLiteral("k"), plainPhoneViews());
        sheet.view()->model()->setTab(DeviceDetailTab(tab));
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet, kPatienceMs));
        QWidget *content = sheet.view()->currentTabContent();
        QString texts = shownTexts(content).join('|');
        QVERIFY2(!texts.contains(QStringLiteral("No jobs have run on this device yet.")), qPrintable(texts));
        QVERIFY2(texts.contains(QStringLiteral("Could not load the job list")), qPrintable(texts));
        QVERIFY2(texts.contains(reason), qPrintable(texts));
        QVERIFY(shownButton(content, QStringLiteral("Retry")));
        QCoreApplication::processEvents(); // the lists settle
        const QStringList faults = test::LayoutCheck::faults(&sheet);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));

        // A list that reads shows the phone's job; refused again, the job
        // stays, said to be older.
        jobs.server.setDefault("/jobs", FakeHttpReply::json(200, QJsonObject{{"jobs", QJsonArray{JobsFarm::passed(
                                                                    7, QStringLiteral("checkout"), QStringLiteral("k"))}}}));
        await(farm.refresh());
        farm.setDevices({phone(QStringLiteral("k"))});
        QCOMPARE(sheet.view()->jobLabels(DeviceDetailTab(tab)).size(), 1);
        QVERIFY(!shownTexts(content).join('|').contains(QStringLiteral("Could not load")));
        jobs.server.setDefault("/jobs", refused);
        await(farm.refresh());
        farm.setDevices({phone(QStringLiteral("k"))});
        texts = shownTexts(content).join('|');
        QCOMPARE(sheet.view()->jobLabels(DeviceDetailTab(tab)).size(), 1);
        QVERIFY2(texts.contains(QStringLiteral("The jobs shown are from the last list that could be read")),
                 qPrintable(texts));
        QCoreApplication::processEvents();
        const QStringList olderFaults = test::LayoutCheck::faults(&sheet);
        QVERIFY2(olderFaults.isEmpty(), qPrintable(olderFaults.join(QLatin1Char('\n'))));
    }

    // Phone names, place names and the farm's messages reach the screen as
    // plain text: in the detail sheet (its header, its roam badge, the three
    // confirmations and their buttons), on the fleet page (cards, banners)
    // and in the phone window.
    void outsideTextStaysPlain() {
        FarmClient farm(deadFarm());
        DeviceInfo d = phone(QStringLiteral("k"));
        d.name = hostile;
        d.model = hostile;
        d.roam = roam("walk", true, false, QStringLiteral("<img src=\"file:///tmp/x.png\">") + hostile);
        d.medicOutcome = QStringLiteral("blocked");
        d.medicMessage = hostile;
        farm.setDevices({d});
        farm.setLastError(hostile);

        DeviceDetailView detail(farm, QStringLiteral("k"), plainPhoneViews());
        detail.show();
        QVERIFY(QTest::qWaitForWindowExposed(&detail, kPatienceMs));
        QCOMPARE(detail.titleLabel()->fullText(), hostile);
        QCOMPARE(markupLeaks(&detail), QStringList());
        // The sheet embeds the views it was given.
        QVERIFY(detail.findChild<QWidget *>(QStringLiteral("agentChat")));
        QVERIFY(detail.findChild<QWidget *>(QStringLiteral("contextEditor")));
        QVERIFY(detail.findChild<QWidget *>(QStringLiteral("roamPanel")));

        const QStringList titles{QStringLiteral("Reboot device?"), QStringLiteral("Restart WDA?"),
                                 QStringLiteral("Remove ") + hostile + QLatin1Char('?')};
        for (int button : {0, 1, 4}) {
            detail.actionButtons().at(button)->click();
            QTRY_VERIFY_WITH_TIMEOUT(detail.confirmation(), kPatienceMs);
            QMessageBox *box = detail.confirmation();
            QVERIFY(QTest::qWaitForWindowExposed(box, kPatienceMs));
            QVERIFY2(box->text().contains(hostile) || box->informativeText().contains(hostile), qPrintable(box->text()));
            QCOMPARE(markupLeaks(box), QStringList());
            // The confirming button says the title as it is, without a shortcut mark.
            QAbstractButton *yes = nullptr;
            for (QAbstractButton *b : box->buttons())
                if (box->buttonRole(b) == QMessageBox::DestructiveRole)
                    yes = b;
            QVERIFY(yes);
            QCOMPARE(QString(yes->text()).replace(QStringLiteral("&&"), QStringLiteral("&")),
                     titles.at(button == 4 ? 2 : button));
            QVERIFY(QKeySequence::mnemonic(yes->text()).isEmpty());
            box->button(QMessageBox::Cancel)->click();
            QTRY_VERIFY_WITH_TIMEOUT(!detail.confirmation(), kPatienceMs);
        }

        const std::unique_ptr<DevicesView> shown = fleetPage(farm);
        DevicesView &page = *shown;
        QVERIFY(QTest::qWaitForWindowExposed(&page, kPatienceMs));
        QVERIFY(page.needsHumanBanner());
        QVERIFY(page.bannerBox()->isVisible());
        QCOMPARE(page.phoneRow()->cards().first()->nameText(), hostile);
        QCOMPARE(markupLeaks(&page), QStringList());

        PhoneWindow window(QStringLiteral("k"), farm, plainPhoneViews());
        window.model()->setActiveDrawer(PhoneWindowDrawer::controlsDrawer);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, kPatienceMs));
        QCOMPARE(window.windowTitle(), hostile);
        QCOMPARE(markupLeaks(&window), QStringList());
    }

    // A farm that answers with a phone list holding one record this app
    // refuses, beside a job list it reads, is neither unreachable nor empty:
    // the page says that the list could not be read and why, keeps the
    // phones it last could read, and "Retry" asks again. With the job list
    // refused too nothing of the farm was read: the page has the banner,
    // whose detail says what came back, and tells of no phone list the farm
    // answered.
    void refusedFleetIsNotAnEmptyFleet_data() {
        QTest::addColumn<bool>("jobsRead");
        QTest::newRow("job list read") << true;
        QTest::newRow("job list refused too") << false;
    }
    void refusedFleetIsNotAnEmptyFleet() {
        QFETCH(bool, jobsRead);
        QJsonObject noPort = phoneRecord("b", 2);
        noPort.remove("wda_port");
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setDefault("/devices", fleetReply({phoneRecord("a", 1), noPort}));
        server.setDefault("/jobs", FakeHttpReply::json(200, QJsonObject{{"jobs", jobsRead ? QJsonValue(QJsonArray{})
                                                                                           : QJsonValue(7)}}));
        FarmClient farm(server.baseUrl());
        await(farm.refresh());
        DevicesView page(farm, plainFleetPorts());
        QVERIFY(shownAtFullSize(page));

        QStringList texts = shownTexts(&page);
        if (!jobsRead) {
            QVERIFY(page.bannerBox()->isVisible());
            QVERIFY2(texts.contains(QStringLiteral("Farm daemon unreachable")), qPrintable(texts.join('|')));
            const QString detail = page.disconnectedBanner()->reasonText();
            QVERIFY2(detail.startsWith(QStringLiteral("devices: The reply could not be read: ")) &&
                         detail.contains(QStringLiteral("wda_port")) && detail.contains(QStringLiteral(" · jobs?limit=200: ")),
                     qPrintable(detail));
            QVERIFY2(!texts.contains(QStringLiteral("Could not load the phone list")), qPrintable(texts.join('|')));
            QVERIFY(!page.unreadableNotice()->isVisible());
            return;
        }
        QVERIFY2(!texts.contains(QStringLiteral("Farm daemon unreachable")), qPrintable(texts.join('|')));
        QVERIFY2(!texts.contains(QStringLiteral("No devices enrolled")), qPrintable(texts.join('|')));
        QVERIFY2(!texts.contains(QStringLiteral("Install it from Settings.")), qPrintable(texts.join('|')));
        QVERIFY2(texts.contains(QStringLiteral("Could not load the phone list")), qPrintable(texts.join('|')));
        QVERIFY2(texts.join('|').contains(QStringLiteral("wda_port")), qPrintable(texts.join('|')));
        QVERIFY(!shownButton(&page, QStringLiteral("Add device")));

        // Retry asks the farm again; a list that reads then shows its phones.
        const int asked = server.count("/devices");
        server.setDefault("/devices", fleetReply({phoneRecord("a", 1)}));
        QPushButton *retry = shownButton(&page, QStringLiteral("Retry"));
        QVERIFY(retry);
        retry->click();
        QTRY_COMPARE_WITH_TIMEOUT(page.phoneRow()->cards().size(), 1, kPatienceMs);
        QCOMPARE(server.count("/devices"), asked + 1);
        // The phones show as their list arrives; the notice goes when the
        // refresh ends, after the job list too, which may come later.
        QTRY_VERIFY2_WITH_TIMEOUT(!shownTexts(&page).join('|').contains(QStringLiteral("could not be read")),
                                  qPrintable(shownTexts(&page).join('|')), kPatienceMs);

        // Refused again: the phone stays, under a notice that the list shown
        // is an older one.
        server.setDefault("/devices", fleetReply({phoneRecord("a", 1), noPort}));
        await(farm.refresh());
        texts = shownTexts(&page);
        QCOMPARE(page.phoneRow()->cards().size(), 1);
        QVERIFY2(!texts.contains(QStringLiteral("Farm daemon unreachable")), qPrintable(texts.join('|')));
        QVERIFY2(texts.contains(QStringLiteral("The farm's phone list could not be read")), qPrintable(texts.join('|')));
        QVERIFY2(texts.join('|').contains(QStringLiteral("wda_port")), qPrintable(texts.join('|')));
        QVERIFY(shownButton(&page, QStringLiteral("Retry")));
    }

    // A farm answering both lists with an HTTP error whose text is a
    // megabyte (one word, words or lines): the banner shows a bounded part
    // of it, wrapped, and the page keeps to its window, as wide as it asks
    // to be with a short error.
    void aMegabyteErrorKeepsToTheBanner_data() {
        QTest::addColumn<QString>("error");
        const qsizetype size = qsizetype(1) << 20;
        QTest::newRow("one word") << QString(size, QLatin1Char('x'));
        QTest::newRow("words") << QStringLiteral("word ").repeated(size / 5);
        QTest::newRow("lines") << QStringLiteral("line\n").repeated(size / 5);
    }
    void aMegabyteErrorKeepsToTheBanner() {
        QFETCH(QString, error);
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setDefault("/devices", FakeHttpReply::json(500, QJsonObject{{"error", "busy"}}));
        server.setDefault("/jobs", FakeHttpReply::json(500, QJsonObject{{"error", "busy"}}));
        FarmClient farm(server.baseUrl());
        await(farm.refresh());
        QVERIFY(!farm.connected());
        DevicesView page(farm, plainFleetPorts());
        QVERIFY(shownAtFullSize(page));
        test::LayoutCheck::layOutPending();
        const int shortErrorWidth = page.minimumSizeHint().width();

        const FakeHttpReply refused = FakeHttpReply::json(500, QJsonObject{{"error", error}});
        server.setDefault("/devices", refused);
        server.setDefault("/jobs", refused);
        await(farm.refresh());
        QVERIFY(farm.lastError()->size() > 2 * error.size());
        test::LayoutCheck::layOutPending();
        QVERIFY(page.bannerBox()->isVisible());
        QVERIFY2(page.minimumSizeHint().width() <= shortErrorWidth,
                 qPrintable(QString::number(page.minimumSizeHint().width())));
        QCOMPARE(page.width(), 1280);
        const QStringList faults = test::LayoutCheck::faults(&page);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));

        // The label that shows the error: how it begins, and no more than a
        // few lines of it.
        QLabel *reason = nullptr;
        for (QLabel *l : page.disconnectedBanner()->findChildren<QLabel *>())
            if (l->isVisibleTo(&page) && l->text().startsWith(QStringLiteral("devices: ")))
                reason = l;
        QVERIFY(reason);
        const QString shown = reason->text();
        QVERIFY2(QString(shown).remove(QLatin1Char('\n')).size() <= 420, qPrintable(QString::number(shown.size())));
        QVERIFY(shown.endsWith(QStringLiteral("\u2026")));
        QVERIFY2(reason->height() <= 5 * QFontMetrics(reason->font()).lineSpacing(),
                 qPrintable(QString::number(reason->height())));
    }

    // A phone list that does not come (too slow for the poll, or refused with
    // an HTTP status) while the jobs do: the farm answers, so no banner, but
    // the phones shown are the last list's, and before any list there are
    // none to show, which is not an empty fleet.
    void fleetThatDidNotComeIsNotTheFleet_data() {
        QTest::addColumn<FakeHttpReply>("devices");
        QTest::newRow("too slow") << FakeHttpReply::dripped(fleetReply({phoneRecord("a", 1)}), 1,
                                                            std::chrono::milliseconds(50));
        QTest::newRow("refused") << FakeHttpReply::json(503, QJsonObject{{"error", "warming up"}});
    }
    void fleetThatDidNotComeIsNotTheFleet() {
        QFETCH(FakeHttpReply, devices);
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setDefault("/devices", devices);
        server.setDefault("/jobs", FakeHttpReply::json(200, QJsonObject{{"jobs", QJsonArray{}}}));
        FarmClient::Ports farmPorts;
        // The job list, and later the phones, must come by the deadline the
        // slow phone list runs into.
        farmPorts.deadlines.poll = kSharedDeadline;
        FarmClient farm(server.baseUrl(), farmPorts);
        await(farm.refresh());
        QVERIFY(farm.connected());
        DevicesView page(farm, plainFleetPorts());
        QVERIFY(shownAtFullSize(page));
        QStringList texts = shownTexts(&page);
        QVERIFY2(!texts.contains(QStringLiteral("No devices enrolled")), qPrintable(texts.join('|')));
        QVERIFY2(texts.contains(QStringLiteral("Could not load the phone list")), qPrintable(texts.join('|')));
        QVERIFY(!page.bannerBox()->isVisible());

        // Read once, then not again: the phone stays, under a notice.
        server.setDefault("/devices", fleetReply({phoneRecord("a", 1)}));
        await(farm.refresh());
        QCOMPARE(page.phoneRow()->cards().size(), 1);
        server.setDefault("/devices", devices);
        await(farm.refresh());
        texts = shownTexts(&page);
        QCOMPARE(page.phoneRow()->cards().size(), 1);
        QVERIFY2(texts.contains(QStringLiteral("The farm's phone list did not come")), qPrintable(texts.join('|')));
        QVERIFY(!page.bannerBox()->isVisible());
    }

    // Cards follow the fleet by key, whatever its order: a phone that stays
    // keeps its card, a key listed twice keeps a card each, and only the
    // phones that come or go make or lose one.
    void cardsFollowTheFleetByKey() {
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setDefault("/jobs", FakeHttpReply::json(200, QJsonObject{{"jobs", QJsonArray{}}}));
        const auto poll = [&](FarmClient &farm, const QList<QPair<const char *, int>> &phones) {
            QJsonArray list;
            for (const auto &[key, index] : phones)
                list.append(phoneRecord(key, index));
            server.setDefault("/devices", fleetReply(list));
            await(farm.refresh());
        };
        FarmClient farm(server.baseUrl());
        poll(farm, {{"a", 1}, {"b", 2}, {"twice", 3}, {"twice", 4}, {"c", 5}});
        DevicesView page(farm, plainFleetPorts());
        QVERIFY(shownAtFullSize(page));
        // Each card by the phone it shows: its key and its place in the fleet.
        const auto byPhone = [&] {
            QHash<QString, DeviceCard *> cards;
            for (DeviceCard *c : page.phoneRow()->cards())
                cards.insert(c->device().key + QLatin1Char('#') + QString::number(c->device().index), c);
            return cards;
        };
        const QHash<QString, DeviceCard *> before = byPhone();
        QCOMPARE(before.size(), 5);
        const QPointer<DeviceCard> gone = before.value(QStringLiteral("b#2"));

        // Listed in another order (the page shows the fleet in its own), one
        // phone gone and one new.
        poll(farm, {{"c", 5}, {"twice", 4}, {"new", 6}, {"a", 1}, {"twice", 3}});
        const QHash<QString, DeviceCard *> after = byPhone();
        QCOMPARE(after.size(), 5);
        for (const char *kept : {"a#1", "twice#3", "twice#4", "c#5"})
            QCOMPARE(after.value(QLatin1String(kept)), before.value(QLatin1String(kept)));
        QVERIFY(!before.values().contains(after.value(QStringLiteral("new#6"))));
        QTRY_VERIFY_WITH_TIMEOUT(!gone, kPatienceMs);
    }

    // A farm of hundreds of phones: the cards come a few to each turn of the
    // event loop, the row's first (those in view) first, while the count,
    // pop-out-all and the polls know every phone from the start.
    void aBigFleetComesAFewCardsATurn() {
        FarmClient farm(deadFarm());
        QStringList opened;
        DevicesView::Ports ports = plainFleetPorts();
        ports.openPhone = [&opened](const QString &key) { opened.append(key); };
        DevicesView page(farm, ports);
        QVERIFY(shownAtFullSize(page));
        QList<DeviceInfo> fleet;
        for (int i = 0; i < 300; ++i) {
            fleet.append(phone(QStringLiteral("p") + QString::number(i)));
            fleet.last().index = i + 1;
        }
        farm.setDevices(fleet);
        DeviceRow *row = page.phoneRow();
        QCOMPARE(row->countText(), QStringLiteral("300"));
        QVERIFY2(!row->cards().isEmpty() && row->cards().size() <= DeviceRow::cardsPerTurn,
                 qPrintable(QString::number(row->cards().size())));
        QCOMPARE(row->cards().first()->device().key, QStringLiteral("p0"));
        page.popOutAll();
        QCOMPARE(opened.size(), 300);
        QTRY_VERIFY_WITH_TIMEOUT(row->cards().first()->isOnScreen(), kPatienceMs);

        // The rest, turn by turn; a poll meanwhile starts nothing over. The
        // cards stand side by side at every turn, and only those in view (and
        // one either side) show and hold a stream.
        const auto holding = [row] {
            int n = 0;
            for (DeviceCard *c : row->cards())
                n += c->isOnScreen() || c->isVisible() ? 1 : 0;
            return n;
        };
        const int inView = page.width() / (DeviceCard::width + DeviceRow::spacing) + 3;
        // Cards on show that the layout laid over each other.
        const auto overlapping = [row] {
            QStringList keys;
            const DeviceCard *left = nullptr;
            for (DeviceCard *c : row->cards()) {
                if (c->isHidden())
                    continue;
                if (left && c->x() < left->x() + DeviceCard::width + DeviceRow::spacing)
                    keys << c->device().key;
                left = c;
            }
            return keys;
        };
        QStringList overlaps;
        int most = 0, mostHolding = 0;
        for (int turn = 0; row->pendingCards() > 0 && turn < 1000; ++turn) {
            const int before = row->cardChanges();
            QCoreApplication::processEvents();
            most = std::max(most, row->cardChanges() - before);
            mostHolding = std::max(mostHolding, holding());
            overlaps += overlapping();
            if (turn == 3)
                farm.setDevices(fleet);
        }
        QCOMPARE(row->pendingCards(), 0);
        QVERIFY2(most <= DeviceRow::cardsPerTurn, qPrintable(QString::number(most)));
        QCOMPARE(row->cardChanges(), 300);
        for (int i = 0; i < 300; ++i)
            QCOMPARE(row->cards().at(i)->device().key, fleet.at(i).key);
        QVERIFY2(mostHolding <= inView, qPrintable(QString::number(mostHolding)));
        QVERIFY2(overlaps.isEmpty(), qPrintable(overlaps.join(QLatin1Char(' '))));
        QTRY_VERIFY_WITH_TIMEOUT(row->cards().first()->isOnScreen(), kPatienceMs);
        QVERIFY(!row->cards().last()->isOnScreen());
        QVERIFY(holding() <= inView);
    }

    // A page of hundreds of phones shows the cards near the row's view, as
    // it comes and again when it comes back, and those the operator scrolls
    // to; the others keep their places.
    void onlyTheCardsNearTheViewShow() {
        FarmClient farm(deadFarm());
        QList<DeviceInfo> fleet;
        for (int i = 0; i < 300; ++i)
            fleet.append(phone(QStringLiteral("p") + QString::number(i)));
        farm.setDevices(fleet);
        DevicesView page(farm, plainFleetPorts());
        DeviceRow *row = page.phoneRow();
        QTRY_COMPARE_WITH_TIMEOUT(row->pendingCards(), 0, kPatienceMs);
        const auto shown = [row] {
            QStringList keys;
            for (DeviceCard *c : row->cards())
                if (c->isVisible())
                    keys << c->device().key;
            return keys;
        };
        const int near = 1280 / (DeviceCard::width + DeviceRow::spacing) + 3;
        QVERIFY(shownAtFullSize(page));
        QVERIFY2(shown().size() <= near && shown().contains(QStringLiteral("p0")), qPrintable(shown().join(' ')));
        page.hide();
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, kPatienceMs));
        QVERIFY2(shown().size() <= near && shown().contains(QStringLiteral("p0")), qPrintable(shown().join(' ')));

        QScrollBar *bar = row->scrollArea()->horizontalScrollBar();
        QCOMPARE(bar->maximum(), row->cards().last()->geometry().right() + 20 + 1 - row->scrollArea()->viewport()->width());
        bar->setValue(bar->maximum() / 2);
        QVERIFY2(shown().size() <= near && shown().contains(QStringLiteral("p150")), qPrintable(shown().join(' ')));
        bar->setValue(bar->maximum());
        QVERIFY2(shown().size() <= near && shown().contains(QStringLiteral("p299")) && !shown().contains("p0"),
                 qPrintable(shown().join(' ')));
        for (DeviceCard *c : row->cards())
            QCOMPARE(c->isOnScreen(), c->isVisible());
    }

    // A poll that changes one of many blocked phones changes its line in the
    // banner: neither the banner nor its other lines are made again, and
    // lines come and go with the phones.
    void blockedPhonesChangeOnlyTheirLines() {
        FarmClient farm(deadFarm());
        const auto blocked = [](int i, const QString &why) {
            DeviceInfo d = phone(QStringLiteral("b") + QString::number(i));
            d.medicOutcome = QStringLiteral("blocked");
            d.medicMessage = why;
            return d;
        };
        QList<DeviceInfo> fleet;
        for (int i = 0; i < 40; ++i)
            fleet.append(blocked(i, QStringLiteral("tap Trust on the phone")));
        farm.setDevices(fleet);
        DevicesView page(farm, plainFleetPorts());
        QVERIFY(shownAtFullSize(page));
        const QPointer<NeedsHumanBanner> banner = page.needsHumanBanner();
        QVERIFY(banner);
        QCOMPARE(banner->linesMade(), 40);
        const QList<QLabel *> labels = banner->lineLabels();
        const auto shows = [&] {
            QStringList expected;
            for (const DeviceInfo &d : std::as_const(fleet))
                expected << NeedsHumanBanner::line(d);
            QStringList shown;
            for (QLabel *l : banner->lineLabels())
                shown << l->text();
            return banner->lines() == expected && shown == expected &&
                   banner->headingText() == NeedsHumanBanner::heading(fleet.size());
        };

        fleet[7] = blocked(7, QStringLiteral("unlock it"));
        farm.setDevices(fleet);
        QCOMPARE(page.needsHumanBanner(), banner.data());
        QCOMPARE(banner->linesMade(), 40);
        QCOMPARE(banner->lineLabels(), labels);
        QVERIFY(shows());

        fleet.append(blocked(40, QStringLiteral("plug it in")));
        farm.setDevices(fleet);
        QCOMPARE(page.needsHumanBanner(), banner.data());
        QCOMPARE(banner->linesMade(), 41);
        QVERIFY(shows());
        fleet.remove(0, 2);
        farm.setDevices(fleet);
        QCOMPARE(page.needsHumanBanner(), banner.data());
        QCOMPARE(banner->linesMade(), 41);
        QVERIFY(shows());

        for (DeviceInfo &d : fleet)
            d.medicOutcome.reset();
        farm.setDevices(fleet);
        QVERIFY(!page.needsHumanBanner());
    }

    // A card's shadow is blurred once per look, whatever the card's height
    // (each stream's shape gives another): at first paint a blur took tens of
    // milliseconds for each, and every height's picture was kept.
    void shadowsAreBlurredOncePerLook() {
        DeviceInfo busy = phone(QStringLiteral("b"));
        busy.status = QStringLiteral("busy");
        const QList<DeviceCardFacts::Shadow> looks{DeviceCardFacts::shadow(phone(QStringLiteral("r"))),
                                                   DeviceCardFacts::shadow(busy)};
        QVERIFY(looks.first() != looks.last());
        const int before = CardShadow::picturesMade();
        for (const DeviceCardFacts::Shadow &look : looks)
            for (int height = 150; height <= 800; height += 13) {
                const QSize card(DeviceCard::width, height);
                const int pad = CardShadow::padding(look);
                QImage painted(card + QSize(2 * pad, 2 * pad), QImage::Format_ARGB32_Premultiplied);
                painted.fill(Qt::transparent);
                QPainter p(&painted);
                CardShadow::paint(p, QPointF(pad, pad), card, look);
            }
        QVERIFY2(CardShadow::picturesMade() - before <= looks.size(),
                 qPrintable(QString::number(CardShadow::picturesMade() - before)));
    }

    // Painted in pieces, a card's shadow is the one blurred at its size.
    void aShadowIsTheWholeCardsBlur_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QSize>("card");
        QTest::newRow("phone") << QStringLiteral("ready") << QSize(DeviceCard::width, 664);
        QTest::newRow("busy tablet") << QStringLiteral("busy") << QSize(DeviceCard::width, 239);
        QTest::newRow("odd sizes") << QStringLiteral("busy") << QSize(121, 58);
        QTest::newRow("smaller than the corners") << QStringLiteral("ready") << QSize(30, 90);
    }
    void aShadowIsTheWholeCardsBlur() {
        QFETCH(QString, status);
        QFETCH(QSize, card);
        DeviceInfo d = phone(QStringLiteral("k"));
        d.status = status;
        const DeviceCardFacts::Shadow look = DeviceCardFacts::shadow(d);
        const QImage whole = CardShadow::blurred(look, card);
        const int pad = CardShadow::padding(look);
        QCOMPARE(whole.size(), card + QSize(2 * pad, 2 * pad));
        QImage painted(whole.size(), QImage::Format_ARGB32_Premultiplied);
        painted.fill(Qt::transparent);
        {
            QPainter p(&painted);
            CardShadow::paint(p, QPointF(pad, pad), card, look);
        }
        QCOMPARE(painted, whole);
        QVERIFY(qAlpha(whole.pixel(whole.width() / 2, pad + card.height() / 2)) > 0);
    }

    // A detected phone's words are its own, of any length: its row takes the
    // width of the list, not of the words.
    void detectedRowWidthIsNotThePhonesWords_data() {
        QTest::addColumn<QString>("field");
        QTest::newRow("model") << "model";
        QTest::newRow("udid") << "udid";
        QTest::newRow("version") << "version";
    }
    void detectedRowWidthIsNotThePhonesWords() {
        QFETCH(QString, field);
        QJsonObject phone{{"udid", "u1"}, {"model", "iPhone 15"}, {"version", "17.4"}, {"connection", "USB"},
                          {"enrolled", false}};
        phone.insert(field, QString(10'000, QLatin1Char('W')));
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setDefault("/devices/detect", FakeHttpReply::json(200, QJsonObject{{"connected", QJsonArray{phone}}}));
        FarmClient farm(server.baseUrl());
        EnrollView view(farm, {}, {}, [] {});
        view.resize(560, 620);
        view.show();
        QWidget *row = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (row = view.findChild<QWidget *>(QStringLiteral("row:") + phone.value("udid").toString())), kPatienceMs);
        QVERIFY2(row->minimumSizeHint().width() < 560, qPrintable(QString::number(row->minimumSizeHint().width())));
    }

    // The detected model stands in the emptied model field as its
    // placeholder, which Qt lays out whole at every repaint: it is cut as
    // the form's other one-line words from the farm are, and the model the
    // form sends stays whole.
    void theModelPlaceholderIsCut_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("start");
        QString words;
        while (words.size() < 1'000'000)
            words += QStringLiteral("iPhone 15 Pro Max ");
        QTest::newRow("1,000,000 characters") << words.left(1'000'000) << "iPhone 15 Pro Max iPhone 15";
        QTest::newRow("10,000 lines") << QStringLiteral("iPhone 15\n").repeated(10'000) << "iPhone 15 iPhone 15";
    }
    void theModelPlaceholderIsCut() {
        QFETCH(QString, model);
        QFETCH(QString, start);
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setDefault("/devices/detect",
                          FakeHttpReply::json(200, QJsonObject{{"connected", QJsonArray{QJsonObject{{"udid", "u1"},
                                                                                                     {"model", model},
                                                                                                     {"connection", "USB"},
                                                                                                     {"enrolled", false}}}}}));
        FarmClient farm(server.baseUrl());
        EnrollView view(farm, {}, {}, [] {});
        pickTheDetectedPhone(view);
        QTRY_VERIFY_WITH_TIMEOUT(view.form()->isVisible(), kPatienceMs);
        const QString placeholder = view.modelField()->placeholderText();
        QVERIFY2(placeholder.size() <= ShownText::kLineCharacters + 1, qPrintable(QString::number(placeholder.size())));
        QVERIFY2(placeholder.startsWith(start), qPrintable(placeholder.left(80)));
        QCOMPARE(view.model()->model(), model);
    }

    // A farm that answers the detection with a list this app refuses, or
    // refuses the request, has not said that no phone is attached: the sheet
    // says the list could not be had and why, and offers no repair of the
    // detection tools. An empty list still reads as no phones.
    void detectionThatFailedIsNotNoPhones_data() {
        QTest::addColumn<FakeHttpReply>("detect");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("answered");
        QTest::newRow("record without \"enrolled\"")
            << FakeHttpReply::json(200, QJsonObject{{"connected", QJsonArray{QJsonObject{
                                                                  {"udid", "u1"}, {"model", "iPhone 15"}, {"connection", "USB"}}}}})
            << "enrolled" << true;
        QTest::newRow("HTTP 500") << FakeHttpReply::json(500, QJsonObject{{"error", "go-ios crashed"}}) << "go-ios crashed"
                                  << true;
        QTest::newRow("no phones") << FakeHttpReply::json(200, QJsonObject{{"connected", QJsonArray{}}}) << "" << true;
        // Lost on the way: not said to be the farm's answer.
        QTest::newRow("no answer") << FakeHttpReply::drop() << "closed" << false;
    }
    void detectionThatFailedIsNotNoPhones() {
        QFETCH(FakeHttpReply, detect);
        QFETCH(QString, reason);
        QFETCH(bool, answered);
        QTemporaryDir root;
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setDefault("/devices", fleetReply({phoneRecord("a", 1)}));
        server.setDefault("/jobs", FakeHttpReply::json(200, QJsonObject{{"jobs", QJsonArray{}}}));
        server.setDefault("/devices/detect", detect);
        FarmClient farm(server.baseUrl());
        await(farm.refresh());
        QVERIFY(farm.connected());
        EnrollModel::Ports ports;
        ports.farmctlPath = [&root] { return root.filePath("farmctl.py"); };
        ports.fileExists = [](const QString &) { return true; };
        EnrollView view(farm, ports, {}, [] {});
        view.resize(560, 620);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, kPatienceMs));
        QTRY_COMPARE_WITH_TIMEOUT(view.currentMain(), view.emptyPage(), kPatienceMs);
        const QString texts = shownTexts(&view).join('|');
        if (reason.isEmpty()) {
            QVERIFY2(texts.contains(QStringLiteral("No phones detected")), qPrintable(texts));
            QVERIFY(view.repairButton()->isVisibleTo(&view));
            return;
        }
        QVERIFY2(!texts.contains(QStringLiteral("No phones detected")), qPrintable(texts));
        QVERIFY2(texts.contains(QStringLiteral("Could not list the attached phones")), qPrintable(texts));
        QVERIFY2(texts.contains(reason), qPrintable(texts));
        QCOMPARE(texts.contains(QStringLiteral("The farm answered")), answered);
        QVERIFY(!view.repairButton()->isVisibleTo(&view));
        QCOMPARE(view.model()->emptyState(), EnrollModel::EmptyState::failed);
    }

    // While the farm enrols the phone, the enrol button's label is a spinner.
    void enrollingShowsASpinner() {
        FakeHttpServer server;
        QVERIFY(server.listen());
        detectsOnePhone(server);
        server.enqueue("/devices/enroll", FakeHttpReply::held(FakeHttpReply::json(500, QJsonObject{{"error", "no"}})));
        FarmClient farm(server.baseUrl());
        EnrollView view(farm, {}, {}, [] {});
        pickTheDetectedPhone(view);
        QPushButton *enroll = view.enrollButton();
        QCOMPARE(enroll->text(), QStringLiteral("Enroll device"));
        auto *spinner = enroll->findChild<SmallSpinner *>();
        QVERIFY(!spinner || !spinner->isVisible());

        enroll->click();
        QTRY_COMPARE_WITH_TIMEOUT(server.heldCount(), 1, kPatienceMs);
        spinner = enroll->findChild<SmallSpinner *>();
        QVERIFY(spinner && spinner->isVisible());
        QVERIFY(enroll->text().isEmpty());
        QVERIFY(!enroll->isEnabled());

        server.releaseHeld();
        QTRY_VERIFY_WITH_TIMEOUT(enroll->isEnabled(), kPatienceMs);
        QVERIFY(!spinner->isVisible());
        QCOMPARE(enroll->text(), QStringLiteral("Enroll device"));
    }

    // The daemon's word on an enrolled phone is read whole: why its
    // WebDriverAgent is not up, down to the build's last line.
    void theEnrolmentMessageIsShownWhole() {
        FakeHttpServer server;
        QVERIFY(server.listen());
        detectsOnePhone(server);
        QString message = QStringLiteral("Enrolled bench as farm-03; WebDriverAgent is not running:");
        for (int i = 1; i < 50; ++i)
            message += QStringLiteral("\nxcodebuild: step ") + QString::number(i);
        message += QStringLiteral("\n** TEST BUILD FAILED **: the signing team is not set");
        server.enqueue("/devices/enroll",
                       FakeHttpReply::json(200, QJsonObject{{"device", QJsonObject{{"key", "farm-03"}, {"name", "bench"}, {"index", 3},
                                                                                   {"model", "iPhone 15"}, {"udid", "u1"},
                                                                                   {"status", "restarting"}, {"consecutive_failures", 0},
                                                                                   {"session_count", 0}, {"appium_port", 4723},
                                                                                   {"wda_port", 8100}, {"mjpeg_port", 9100}}},
                                                            {"wda_ready", false},
                                                            {"message", message}}));
        FarmClient farm(server.baseUrl());
        EnrollView view(farm, {}, {}, [] {});
        pickTheDetectedPhone(view);
        view.enrollButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!view.resultText().isEmpty(), kPatienceMs);
        QVERIFY2(view.resultText().endsWith(message), qPrintable(view.resultText().right(200)));
        auto *shown = view.resultBanner()->findChild<WholeText *>();
        const QString wrong = notShownWhole(shown, message, Scrolls::yes);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QVERIFY(shown->height() < 12 * QFontMetrics(shown->view()->font()).lineSpacing());
    }

    // The owner set up elsewhere (the Settings section, the setup wizard)
    // while the fleet page is on screen: its callout goes at once.
    void calloutFollowsTheOwnerSetup() {
        QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.filePath("farm")));
        const QString farmctl = root.filePath("farm/farmctl.py");
        QFile script(farmctl);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.close();
        FarmClient farm(deadFarm());
        farm.setDevices({phone(QStringLiteral("k"))});
        DevicesView::Ports ports;
        ports.detailViews = plainPhoneViews();
        ports.ownerSetupNeeded = [farmctl] { return PortalSetupCallout::ownerSetupNeeded(farmctl); };
        ports.ownerCallout = [farmctl](QWidget *parent) {
            return new PortalSetupCallout([farmctl] { return farmctl; }, parent);
        };
        DevicesView page(farm, ports);
        page.resize(1280, 900);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, kPatienceMs));
        QVERIFY(page.callout());

        // Another place's model binds the owner and restarts the farm.
        OwnerBootstrapModel settings;
        await(settings.bindExisting(QStringLiteral("owner@example.com"), std::nullopt, root.path(), [] { return Status{}; }));
        QVERIFY(OwnerBootstrap::isBootstrapped(root.path()));
        QVERIFY(!page.callout());
    }
};

QTEST_MAIN(DeviceViewsTest)
#include "DeviceViewsTest.moc"

/*
 * Starts one simulated farm of four phones and drives real widgets against it with synthetic
 * clicks and key presses. Results are checked from both ends: what the views and their stream
 * counts report, and what the simulator itself recorded as touches. The simulator and the polling
 * client are set up once and shared by both tests, so a touch made in one is still on record for
 * the next. The first test works the first phone, the second opens a window on the second phone
 * and then the wall over all four.
 */
#include "integration/FarmsimProcess.h"

#include "app/Scenes.h"
#include "farm/FarmClient.h"
#include "screens/DeviceLease.h"
#include "screens/InteractiveMJPEGView.h"
#include "screens/MJPEGStream.h"
#include "screens/MJPEGView.h"
#include "screens/PhoneWindow.h"
#include "screens/PhoneWindowModel.h"
#include "screens/PointerCatcher.h"
#include "screens/WallTile.h"
#include "screens/WallView.h"
#include "support/Await.h"
#include "support/PlainPhoneViews.h"
#include "support/Patience.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroNetworkReply>

using namespace tovrel;

namespace {

// JPEG frames are lossy, so the colour is matched within a margin: red above 195, green below 70,
// blue from 111 to 229. For example (200, 60, 120) passes and (190, 0, 170) does not, its red
// being 65 away.
bool nearMagenta(QRgb c) {
    return qAbs(qRed(c) - 255) < 60 && qGreen(c) < 70 && qAbs(qBlue(c) - 170) < 60;
}

} // namespace

// The phone screens against the farm simulator, through the real farm
// client: claiming, tapping, losing the lease, screenshots, the phone
// windows and the wall, and which views hold a stream.
class ScreenControlTest : public QObject {
    Q_OBJECT

    test::FarmsimProcess sim;
    // Made only once the simulator runs, since it needs its address. Declared after the simulator,
    // so it is destroyed first.
    std::unique_ptr<FarmClient> farm;
    QNetworkAccessManager http;

    // Asks the simulator directly, past the farm client, so a touch counts only if it reached the
    // phone. The wait keeps the event loop turning, so polling and widgets go on meanwhile. No
    // reply in time gives an empty array.
    QJsonArray touches(const QString &key) {
        QNetworkRequest request(sim.base().resolved(QUrl(QStringLiteral("_sim/touches?device=") + key)));
        QNetworkReply *reply = http.get(request);
        const bool answered = QTest::qWaitFor([&] { return reply->isFinished(); }, test::kPatienceMs);
        // Deletion waits for the event loop, so the reply can still be read below, and the early
        // return leaks nothing.
        reply->deleteLater();
        if (!answered)
            return {};
        return QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("touches")).toArray();
    }

    // The index is not checked; initTestCase has waited for four phones, so 0 to 3 are valid.
    DeviceInfo device(int i) const { return farm->devices().at(i); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(sim.start(QStringLiteral(FARMSIM_PATH), {QStringLiteral("--phones"), QStringLiteral("4"),
                                                         QStringLiteral("--no-churn")}));
        farm = std::make_unique<FarmClient>(sim.base());
        farm->startPolling(std::chrono::milliseconds(200));
        // A failure here makes Qt Test skip the tests, which index into this list.
        QTRY_VERIFY_WITH_TIMEOUT(farm->connected() && farm->devices().size() == 4, test::kPatienceMs);
    }

    void claimTapAndLoseTheLease() {
        const DeviceInfo phone = device(0);
        QTemporaryDir pictures;
        QStringList revealed;
        InteractiveScreenModel::Ports ports;
        ports.leaseApi = farm.get();
        // A folder nobody has created yet, so taking a screenshot has to make it.
        ports.screenshotFolder = pictures.path() + QStringLiteral("/kestrelgrove");
        // A clock that stands still puts both screenshots in the same second, which forces the
        // name clash checked below.
        ports.now = [] { return QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)); };
        ports.reveal = [&](const QString &path) { revealed << path; };
        InteractiveMJPEGView view(phone, ports);
        // The view holds its own copy of the phone's details, so each poll is passed on by key. A
        // phone missing from the list leaves the last details in place.
        connect(farm.get(), &FarmClient::devicesChanged, &view, [&] {
            if (auto d = PhoneWindowModel::find(farm->devices(), phone.key))
                view.setDevice(*d);
        });
        view.resize(420, 840);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, test::kPatienceMs));
        MJPEGStream *stream = view.streamView()->stream();
        QTRY_VERIFY_WITH_TIMEOUT(stream->isLive(), test::kPatienceMs);
        QCOMPARE(stream->refs(), 1);

        // The first click only claims.
        QTest::mouseClick(view.claimButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(view.model()->isHeld(), test::kPatienceMs);
        QVERIFY(view.pointerCatcher()->isVisible());
        QCOMPARE(touches(phone.key).size(), 0);

        // The next one taps, and the phone shows it.
        const QPoint centre = view.pointerCatcher()->rect().center();
        QTest::mouseClick(view.pointerCatcher(), Qt::LeftButton, {}, centre);
        QTRY_COMPARE_WITH_TIMEOUT(touches(phone.key).size(), 1, test::kPatienceMs);
        const QJsonObject touch = touches(phone.key).at(0).toObject();
        QCOMPARE(touch.value(QStringLiteral("kind")).toString(), QStringLiteral("tap"));
        // The lambda runs anew on each retry and so looks at the latest frame. The tap was at the
        // centre, so the mark is sought in the centre pixel.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QImage frame = stream->frame().imageFor(view.streamView()->shownSize());
                return !frame.isNull() && nearMagenta(frame.pixel(frame.width() / 2, frame.height() / 2));
            }(),
            test::kPatienceMs);

        // Two screenshots in one second: two files, the first one kept.
        view.model()->press(InteractiveScreenModel::Key::Screenshot);
        // Waiting for the first file before pressing again fixes which one gets the plain name and
        // which the "-2".
        QTRY_COMPARE_WITH_TIMEOUT(revealed.size(), 1, test::kPatienceMs);
        view.model()->press(InteractiveScreenModel::Key::Screenshot);
        QTRY_COMPARE_WITH_TIMEOUT(revealed.size(), 2, test::kPatienceMs);
        const QString base = ports.screenshotFolder + QLatin1Char('/') + phone.name + QStringLiteral("-2026-03-05_14-07-09");
        QCOMPARE(revealed, (QStringList{base + QStringLiteral(".png"), base + QStringLiteral("-2.png")}));
        QVERIFY(QImage(revealed[0]).width() > 0);

        // The lease goes away behind the console's back: the next action
        // finds out and the screen is free again.
        const QString leaseId = view.model()->lease()->grant()->leaseId;
        const QString releasePath = QStringLiteral("devices/") + phone.key + QStringLiteral("/lease/release");
        const LeaseJSON body{{QStringLiteral("lease_id"), leaseId}};
        // Released through the client, not the model, which goes on believing it holds the lease
        // until the next click.
        const LeaseAPIResult released = test::await(farm->postLease(releasePath, body));
        QCOMPARE(released.status, 200);
        QTest::mouseClick(view.pointerCatcher(), Qt::LeftButton, {}, centre);
        QTRY_VERIFY_WITH_TIMEOUT(!view.model()->isHeld(), test::kPatienceMs);
        QVERIFY(view.claimButton()->isVisible());
        QCOMPARE(view.model()->claimHint(), QStringLiteral("Click to take control"));
        // Still the one earlier tap: the click that found the lease gone never reached the phone.
        QCOMPARE(touches(phone.key).size(), 1);

        view.hide();
        // Checked without a retry: hiding the view must give up its stream at once.
        QCOMPARE(stream->refs(), 0);
    }

    void windowsAndWall() {
        Scenes scenes(*farm);
        scenes.setPhoneWindowViews(test::plainPhoneViews());
        const QString key = device(1).key;
        QWidget *window = scenes.openPhone(key);
        QVERIFY(QTest::qWaitForWindowExposed(window, test::kPatienceMs));
        QCOMPARE(scenes.openPhone(key), window); // raised, not opened twice
        QCOMPARE(scenes.openPhoneWindows(), 1);
        auto *phoneWindow = window->findChild<PhoneWindow *>();
        QVERIFY(phoneWindow && phoneWindow->screen());
        MJPEGStream *phoneStream = phoneWindow->screen()->streamView()->stream();
        QTRY_VERIFY_WITH_TIMEOUT(phoneStream->isLive(), test::kPatienceMs);
        QCOMPARE(phoneStream->refs(), 1);

        QWidget *wallWindow = scenes.openWall();
        QVERIFY(QTest::qWaitForWindowExposed(wallWindow, test::kPatienceMs));
        auto *wall = wallWindow->findChild<WallView *>();
        QVERIFY(wall);
        QCOMPARE(wall->tiles().size(), 4);
        QList<MJPEGStream *> streams;
        for (WallTile *tile : wall->tiles()) {
            streams << tile->streamView()->stream();
            QTRY_VERIFY_WITH_TIMEOUT(streams.last()->isLive(), test::kPatienceMs);
        }
        QCOMPARE(phoneStream->refs(), 2); // the window and its tile share one connection
        QCOMPARE(streams[0]->refs(), 1);

        // QPointer turns null when the widget is deleted, so the wait below is for its
        // destruction, not just for it to hide.
        QPointer<QWidget> wallAlive(wallWindow);
        QTest::keyClick(wallWindow, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!wallAlive, test::kPatienceMs);
        QVERIFY(window->isVisible()); // Escape closed the wall only
        QCOMPARE(phoneStream->refs(), 1);
        QCOMPARE(streams[0]->refs(), 0);

        QPointer<QWidget> phoneAlive(window);
        window->close();
        QTRY_VERIFY_WITH_TIMEOUT(!phoneAlive, test::kPatienceMs);
        QCOMPARE(phoneStream->refs(), 0);
        // The views are gone by now, so this relies on the streams outliving them. With no view
        // left, none may keep its connection open.
        for (MJPEGStream *s : streams)
            QVERIFY(!s->hasConnection());
    }
};

// Widgets need a QApplication, which the guiless main does not create.
QTEST_MAIN(ScreenControlTest)
#include "ScreenControlTest.moc"

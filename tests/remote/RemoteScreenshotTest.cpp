// The Remote page on an X display (Xvfb) against the simulators: the
// directory with a Mac's phones, then a held phone's screen and control bar,
// saved under the build tree for a look by eye.
#include "RemoteSims.h"

#include "design/Theme.h"
#include "remote/RemoteCanvas.h"
#include "remote/RemoteModel.h"
#include "remote/RemoteStream.h"
#include "remote/RemoteView.h"

#include "support/Screens.h"
#include "support/Patience.h"

#include <QAbstractButton>
#include <QDir>
#include <QPushButton>
#include <QTest>

using namespace tovrel;
using namespace tovrel::test;

// Both steps run against real simulator processes, started once in initTestCase and stopped when
// sims is destroyed with this object.
class RemoteScreenshotTest : public QObject {
    Q_OBJECT
    QString shots;
    RemoteSims sims;

    // Returns the path of the written picture, or an empty string when isDark rejects the image or
    // the file can't be saved. Pending events are handled first so that the grab shows the latest
    // state.
    QString save(QWidget *widget, const QString &name) {
        QCoreApplication::processEvents();
        const QImage image = widget->grab().toImage();
        const QString path = shots + QLatin1Char('/') + name + QStringLiteral(".png");
        return isDark(image) && image.save(path) ? path : QString();
    }

private Q_SLOTS:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs a display (run under xvfb-run)");
        Theme::registerBundledFonts();
        shots = qEnvironmentVariable("TOVREL_BUILD_DIR") + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(shots));
        QVERIFY(sims.start());
    }

    void directoryAndHeldPhone() {
        RemoteView view(sims.ports());
        view.resize(1100, 720);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, test::kPatienceMs));
        QTRY_VERIFY_WITH_TIMEOUT(!view.model().orgs().isEmpty(), test::kPatienceMs);
        QPushButton *connect = nullptr;
        for (QPushButton *b : view.findChildren<QPushButton *>())
            if (b->text() == QLatin1String("Connect"))
                connect = b;
        QVERIFY(connect);
        connect->click();
        // One row for each of the three phones that RemoteSims asks farmsim for.
        QTRY_COMPARE_WITH_TIMEOUT(view.findChildren<QAbstractButton *>(QStringLiteral("RemotePhoneRow")).size(), 3, test::kPatienceMs);
        QTest::qWait(300);
        QVERIFY(!save(&view, QStringLiteral("remote-directory")).isEmpty());

        view.findChildren<QAbstractButton *>(QStringLiteral("RemotePhoneRow")).first()->click();
        // The canvas may still be null right after the click, so it is tested first; a frame that
        // isn't null shows that the stream has delivered a picture.
        QTRY_VERIFY_WITH_TIMEOUT(view.canvas() && !view.canvas()->stream().frame().isNull(), test::kPatienceMs);
        QTest::qWait(300);
        QVERIFY(!save(&view, QStringLiteral("remote-held-phone")).isEmpty());
        // Gives the lease back and waits until the portal has seen the release, while the view and
        // its model are still alive.
        view.model().drop();
        QTRY_VERIFY_WITH_TIMEOUT(!sims.portalRequests(QStringLiteral("/release")).isEmpty(), test::kPatienceMs);
    }
};

QTEST_MAIN(RemoteScreenshotTest)
#include "RemoteScreenshotTest.moc"

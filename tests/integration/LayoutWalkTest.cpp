// Every page, sheet and window of the application, walked as an operator
// walks it against the simulators, at the default main window size and at
// each window's minimum size: no visible label or button is narrower (or,
// wrapping, shorter) than its text needs unless it is cut on purpose with the
// whole text in its tooltip, and no two sibling widgets overlap unless one is
// placed over the other on purpose. The screenshots at 1280 by 820 go to
// TOVREL_BUILD_DIR/screenshots/layout-*.png.
//
// Built twice: with the simulators' own data, and with LAYOUT_LONG_NAMES
// against a farm and a portal that serve names, models, places, suites and
// organisations as long as real ones, some of them one long word.
#include "support/AppWalk.h"
#include "support/LayoutCheck.h"
#include "support/WalkedApp.h"

#include "design/Theme.h"

#include <QDir>
#include <QTest>

using namespace tovrel;
using namespace tovrel::test;

namespace {

#ifdef LAYOUT_LONG_NAMES
const QString kRun = QStringLiteral("long-");
#else
const QString kRun;
#endif

} // namespace

class LayoutWalkTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WalkedApp> app;
    QString shots;

    // Walks the whole application with windows sized by `size`; the faults
    // found, each under the state it was seen in.
    QStringList walk(const AppWalk::Sizer &size, bool screenshots) {
        QStringList found;
        AppWalk::Options options;
        options.size = size;
        options.phones = 3; // two iPhones and an Android phone
        AppWalk walk(
            app->mainWindow(),
            [&](QWidget *window, const QString &name) {
                for (const QString &fault : LayoutCheck::faults(window))
                    found << name + QStringLiteral(": ") + fault;
                if (screenshots && !shots.isEmpty())
                    window->grab().save(shots + QStringLiteral("/layout-") + kRun + name + QStringLiteral(".png"));
            },
            options);
        walk.run();
        for (const QString &missed : walk.missed())
            qWarning().noquote() << "not walked:" << missed;
        [&] { QVERIFY2(walk.visited().size() >= 20, qPrintable(walk.visited().join(QLatin1Char(' ')))); }();
        found.removeDuplicates();
        // One line each: a failure message alone would be cut short.
        for (const QString &fault : std::as_const(found))
            qWarning().noquote() << fault;
        return found;
    }

private Q_SLOTS:
    void initTestCase() {
        WalkedApp::Options options;
#ifdef LAYOUT_LONG_NAMES
        options.farmArguments << QStringLiteral("--long-names");
        options.portalArguments << QStringLiteral("--long-names");
#endif
        app = std::make_unique<WalkedApp>(options);
        const QString started = app->start();
        QVERIFY2(started.isEmpty(), qPrintable(started));
        const QString build = qEnvironmentVariable("TOVREL_BUILD_DIR");
        if (!build.isEmpty()) {
            shots = build + QStringLiteral("/screenshots");
            QDir().mkpath(shots);
        }
    }
    void cleanupTestCase() { app.reset(); }

    void defaultSize() {
        const QStringList faults = walk(AppWalk::mainWindowAt(QSize(1280, 820)), true);
        QVERIFY2(faults.isEmpty(), qPrintable(QString::number(faults.size()) + QStringLiteral(" faults, listed above")));
    }

    void minimumSizes() {
        const QStringList faults = walk(AppWalk::minimumSizes(), false);
        QVERIFY2(faults.isEmpty(), qPrintable(QString::number(faults.size()) + QStringLiteral(" faults, listed above")));
    }
};

QTEST_MAIN(LayoutWalkTest)
#include "LayoutWalkTest.moc"

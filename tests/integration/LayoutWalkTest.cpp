// Every page, sheet and window of the application, walked as an operator
// walks it against the simulators on a screen of 1280 by 820, at the default
// main window size and at each window's minimum size: every window lies
// inside the screen, and nothing fails the layout check
// (tests/support/LayoutCheck.h: no text cut without an ellipsis, none cut at
// the size its widget asks for, no column widened past its view, no sibling
// widgets over each other unless placed so on purpose), a phone's hover
// hint does not lie over words of the phone's own picture, and a run's error,
// the WebDriverAgent sheet's raw output and (with long names) a caption to
// approve show whole, to their last line. The screenshots at 1280 by 820 go
// to TOVREL_BUILD_DIR/screenshots/layout-*.png.
//
// Built twice: with the simulators' own data, and with LAYOUT_LONG_NAMES
// against a farm and a portal that serve names, models, places, suites and
// organisations as long as real ones, some of them one long word.
#include "support/AppWalk.h"
#include "support/LayoutCheck.h"
#include "support/Patience.h"
#include "support/WalkedApp.h"

#include "design/Theme.h"
#include "screens/InteractiveMJPEGView.h"
#include "screens/MJPEGStream.h"
#include "screens/MJPEGView.h"

#include <QDir>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <optional>

using namespace tovrel;
using namespace tovrel::test;

namespace {

#ifdef LAYOUT_LONG_NAMES
const QString kRun = QStringLiteral("long-");
#else
const QString kRun;
#endif

// The busiest row of a phone's picture under its hover hint, in grey levels
// of change from pixel to pixel, on average along the row: words and icons
// make tens, a plain or shaded background (and a compressed frame's noise
// over it) a few.
constexpr double kWords = 8;

// A shown hover hint that lies over words of the phone's own picture, once
// the picture has come.
std::optional<QString> hintOverWords(InteractiveMJPEGView *screen) {
    QWidget *hint = screen->hoverHint();
    if (!hint->isVisible())
        return std::nullopt;
    MJPEGView *view = screen->streamView();
    if (!QTest::qWaitFor([&] { return !view->stream()->frame().isNull(); }, test::kPatienceMs))
        return std::nullopt;
    QCoreApplication::processEvents();
    const QImage image = view->stream()->frame().imageFor(view->shownSize()).convertToFormat(QImage::Format_RGB32);
    const QRectF content = view->contentRect(QRectF(screen->screenArea()->rect()));
    if (image.isNull() || content.isEmpty())
        return std::nullopt;
    const QRectF over = QRectF(hint->geometry()).intersected(content);
    const double sx = image.width() / content.width();
    const double sy = image.height() / content.height();
    const int left = std::clamp(int((over.left() - content.left()) * sx), 0, image.width() - 1);
    const int right = std::clamp(int((over.right() - content.left()) * sx), left + 1, image.width());
    double busiest = 0;
    for (int y = std::max(0, int((over.top() - content.top()) * sy));
         y < std::min(image.height(), int((over.bottom() - content.top()) * sy)); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        double change = 0;
        for (int x = left + 1; x < right; ++x)
            change += std::abs(qGray(line[x]) - qGray(line[x - 1]));
        busiest = std::max(busiest, change / (right - left));
    }
    if (busiest < kWords)
        return std::nullopt;
    return LayoutCheck::describe(hint, QStringLiteral("lies over words of the phone's picture (%1 grey levels a pixel)")
                                           .arg(busiest, 0, 'f', 1),
                                 screen->hoverHintText());
}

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
#ifdef LAYOUT_LONG_NAMES
        options.longCaption = true;
#endif
        AppWalk walk(
            app->mainWindow(),
            [&](QWidget *window, const QString &name) {
                // What lies past the screen's edge is out of the operator's
                // reach, whatever the window shows.
                if (const QRect screen = window->screen()->availableGeometry();
                    !screen.contains(window->frameGeometry()))
                    found << name + QStringLiteral(": the window at ") + LayoutCheck::rectText(window->frameGeometry()) +
                                 QStringLiteral(" runs past the screen at ") + LayoutCheck::rectText(screen);
                for (const QString &fault : LayoutCheck::faults(window))
                    found << name + QStringLiteral(": ") + fault;
                for (InteractiveMJPEGView *screen : window->findChildren<InteractiveMJPEGView *>())
                    if (const std::optional<QString> fault = hintOverWords(screen))
                        found << name + QStringLiteral(": ") + *fault;
                if (screenshots && !shots.isEmpty())
                    window->grab().save(shots + QStringLiteral("/layout-") + kRun + name + QStringLiteral(".png"));
            },
            options);
        walk.run();
        for (const QString &missed : walk.missed())
            qWarning().noquote() << "not walked:" << missed;
        // What an operator reads in order to act shows to its last line.
        found << walk.notWhole();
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

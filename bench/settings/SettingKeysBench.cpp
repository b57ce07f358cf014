// What a key costs in a Settings field whose value is long: the Publishing
// API address, which the page stores to the preferences file at every key,
// holding a value of N characters (30 and 1,000,000 unless told otherwise;
// the preferences file takes up to 1 MiB). The page is made on a preferences
// file in a temporary folder that holds the value, shown offscreen, and the
// field takes 1,000 keys at the end of what it shows, each a letter typed
// over the character before it (a field holding more than it takes from the
// operator takes an edit that leaves it no longer; the letters change, so
// each key stores a new value). For each length it prints, as the median of
// three rounds:
//
//   key      the median time of a key, from the key until the page has
//            painted again: the value stored, the file written, synced and
//            renamed, the page brought up to date;
//   slowest  the slowest key;
//   heap     how much more the heap holds after the keys than before them;
//   resident how much the process's resident memory grew meanwhile;
//
// and whether the file holds the value as edited. Run by hand:
//
//   QT_QPA_PLATFORM=offscreen build/default/bench/settings/bench_setting_keys [--lengths 30,1000000]
//       [--keys 1000] [--rounds 3]

#include "EventLoop.h"

#include "design/BoundedLineEdit.h"
#include "design/Chrome.h"
#include "design/Theme.h"
#include "farmservice/FarmDaemon.h"
#include "farmservice/FarmSandbox.h"
#include "platform/Desktop.h"
#include "platform/Preferences.h"
#include "platform/Relauncher.h"
#include "platform/UpdateFramework.h"
#include "settings/SettingsView.h"
#include "settings/UpdateDriver.h"
#include "support/ProcessCounts.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>

using namespace tovrel;

namespace {

// An address gone wrong, `length` characters long: "https://" and the
// letters a to v over and over, so neither of the letters typed is in it.
QString addressOf(qsizetype length) {
    QString text = QStringLiteral("https://");
    text.reserve(std::max(length, text.size()));
    for (qsizetype i = text.size(); i < length; ++i)
        text += QChar(char16_t(u'a' + i % 22));
    return text;
}

// One round's figures, in the order the table prints them: the median key
// and the slowest in ms, the heap's and the resident memory's growth in MB.
struct Figures {
    std::array<double, 4> columns{};
    bool stored = false;
};

// The settings page as the app makes it, on the preferences in `path`, with
// a farm service of its own in a temporary folder and no feed to fetch.
struct Page {
    test::FarmSandbox box;
    FarmDaemon daemon{box.places()};
    RecordingDesktop desktop;
    RecordingRelauncher relauncher;
    CountingUpdateFramework framework;
    UpdateDriver driver{&framework};
    InfoPlist running;
    Updater updater{QUrl(QStringLiteral("https://releases.example/appcast.xml")), QStringLiteral("1.2"), std::nullopt,
                    box.path(QStringLiteral("bundle")),
                    [](QUrl) -> QCoro::Task<Result<QByteArray>> { co_return QByteArray(); }};
    Preferences preferences;
    std::unique_ptr<SettingsView> view;

    explicit Page(const QString &path) : preferences(path) {
        view = std::make_unique<SettingsView>(SettingsModel::Ports{.updater = &updater,
                                                                   .updateDriver = &driver,
                                                                   .preferences = &preferences,
                                                                   .desktop = &desktop,
                                                                   .relauncher = &relauncher,
                                                                   .daemon = &daemon,
                                                                   .runningInfo = &running,
                                                                   .openSetupWizard = {}});
        Theme::tovrelChrome(view.get());
        view->resize(900, 1100);
    }
};

std::optional<Figures> measure(qsizetype length, int keys) {
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    const QString value = addressOf(length);
    Preferences(path).setValue(SettingsModel::publishAPIBaseKey, value);

    Figures f;
    QString expected;
    {
        Page page(path);
        page.view->show();
        if (!QTest::qWaitForWindowExposed(page.view.get()))
            return std::nullopt;
        auto *field = page.view->part<BoundedLineEdit>(QStringLiteral("publishBase"));
        if (!field || field->value() != value)
            return std::nullopt;
        page.view->activateWindow();
        field->setFocus();
        QTest::keyClick(field, Qt::Key_End);
        const qsizetype shown = field->text().size();
        runFor(200);

        QList<double> times;
        const qint64 heapBefore = test::liveHeapBytes();
        const qint64 residentBefore = test::residentBytes();
        QChar letter;
        for (int i = 0; i < keys; ++i) {
            letter = i % 2 == 0 ? u'x' : u'y';
            QTest::keyClick(field, Qt::Key_Left, Qt::ShiftModifier);
            QElapsedTimer clock;
            clock.start();
            QTest::keyClick(field, letter.toLatin1());
            QCoreApplication::processEvents();
            times << double(clock.nsecsElapsed()) / 1e6;
        }
        runFor(200);
        std::sort(times.begin(), times.end());
        f.columns = {times.at(times.size() / 2), times.last(), double(test::liveHeapBytes() - heapBefore) / 1e6,
                     double(test::residentBytes() - residentBefore) / 1e6};
        expected = value.first(shown - 1) + letter + value.sliced(shown);
    }
    f.stored = Preferences(path).stringValue(SettingsModel::publishAPIBaseKey) == expected;
    return f;
}

// The table's row for one length: each column the median of the rounds.
QString row(const QString &length, const QList<Figures> &all) {
    static constexpr int widths[] = {9, 12, 10, 13};
    static constexpr int decimals[] = {2, 1, 1, 1};
    QString line = length.rightJustified(9);
    for (std::size_t c = 0; c < std::size(widths); ++c) {
        QList<double> rounds;
        for (const Figures &f : all)
            rounds << f.columns.at(c);
        std::sort(rounds.begin(), rounds.end());
        line += QString::number(rounds.at(rounds.size() / 2), 'f', decimals[c]).rightJustified(widths[c]);
    }
    return line;
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    Theme::registerBundledFonts();
    const QCommandLineOption lengths(QStringLiteral("lengths"), QStringLiteral("The values' lengths in characters."),
                                     QStringLiteral("n,…"), QStringLiteral("30,1000000"));
    const QCommandLineOption keysOption(QStringLiteral("keys"), QStringLiteral("Keys per round (1000)."),
                                        QStringLiteral("n"), QStringLiteral("1000"));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("Rounds per figure (3)."),
                                          QStringLiteral("n"), QStringLiteral("3"));
    QCommandLineParser args;
    args.addHelpOption();
    args.addOptions({lengths, keysOption, roundsOption});
    args.process(app);
    const int keys = std::max(1, args.value(keysOption).toInt());
    const int rounds = std::max(1, args.value(roundsOption).toInt());

    std::printf("%s\n", qPrintable(QStringLiteral("The Publishing API address field, %1 keys; medians of %2 rounds; load %3")
                                       .arg(QString::number(keys), QString::number(rounds), loadAverage())));
    std::printf("%s\n", qPrintable(QStringLiteral("   length   key ms  slowest ms   heap MB  resident MB  file")));
    bool allStored = true;
    for (const QString &n : args.value(lengths).split(u',')) {
        QList<Figures> all;
        for (int r = 0; r < rounds; ++r) {
            const std::optional<Figures> f = measure(n.toLongLong(), keys);
            if (!f) {
                std::fprintf(stderr, "%s\n", qPrintable(QStringLiteral("the page did not show the value of ") + n +
                                                        QStringLiteral(" characters")));
                return 2;
            }
            all << *f;
        }
        const bool stored = std::all_of(all.cbegin(), all.cend(), [](const Figures &f) { return f.stored; });
        allStored = allStored && stored;
        std::printf("%s\n", qPrintable(row(n, all) + (stored ? QStringLiteral("  as edited") : QStringLiteral("  NOT AS EDITED"))));
    }
    std::printf("%s\n", qPrintable(QStringLiteral("load ") + loadAverage()));
    return allStored ? 0 : 1;
}

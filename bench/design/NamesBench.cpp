// What counting and cutting outside text costs on the main thread, by
// Unicode's characters (ICU): a caption counted at each keystroke, a fleet's
// names cut at each poll, and a long name shown on a card and in the
// blocked-phones banner, whose cost follows what shows of it rather than its
// length (the median of several rounds each). Prints figures against
// targets; run by hand:
//
//   QT_QPA_PLATFORM=offscreen build/default/bench/design/bench_names

#include "core/Characters.h"
#include "core/ShownText.h"
#include "design/ElidingLabel.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "farm/DeviceInfo.h"
#include "farmviews/NeedsHumanBanner.h"
#include "LoadAverage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace tovrel;

namespace {

// Microseconds of one run of `step`: the median of `rounds`, each the
// average of `repeat` runs.
double micros(const std::function<void()> &step, int repeat, int rounds = 7) {
    QList<double> times;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < repeat; ++i)
            step();
        times << double(clock.nsecsElapsed()) / 1000.0 / repeat;
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

QString filled(const QString &piece, qsizetype characters) {
    QString out;
    for (qsizetype i = 0; i < characters; ++i)
        out += piece;
    return out;
}

const char *verdict(bool met) {
    return met ? "met" : "MISSED";
}

// Microseconds of the steps of one blocked phone's line on the fleet page:
// made, laid out and painted 1,200 px wide; narrowed to 700 px as a window
// is; and its message changed by a poll. The median of three rounds each.
// `make` puts the line into the page and says how a poll changes it.
struct Steps {
    double shown = 0;
    double narrowed = 0;
    double poll = 0;
    double total() const { return shown + narrowed + poll; }
};
// Changes the line's message, as a poll does.
using Poll = std::function<void(const QString &why)>;

Steps lineSteps(const std::function<Poll(QWidget *page)> &make) {
    QList<Steps> rounds;
    for (int round = 0; round < 3; ++round) {
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        QElapsedTimer clock;
        clock.start();
        const Poll poll = make(&page);
        column->addStretch(1);
        page.resize(1200, 400);
        page.show();
        QCoreApplication::processEvents();
        (void)page.grab();
        Steps steps;
        steps.shown = double(clock.nsecsElapsed()) / 1000;
        clock.restart();
        page.resize(700, 400);
        QCoreApplication::processEvents();
        (void)page.grab();
        steps.narrowed = double(clock.nsecsElapsed()) / 1000;
        clock.restart();
        poll(QStringLiteral("unlock it"));
        QCoreApplication::processEvents();
        (void)page.grab();
        steps.poll = double(clock.nsecsElapsed()) / 1000;
        rounds << steps;
    }
    const auto median = [&rounds](double Steps::*step) {
        QList<double> v;
        for (const Steps &r : std::as_const(rounds))
            v << r.*step;
        std::sort(v.begin(), v.end());
        return v.at(v.size() / 2);
    };
    return {median(&Steps::shown), median(&Steps::narrowed), median(&Steps::poll)};
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    Theme::registerBundledFonts();
    bool allMet = true;

    // 1) A caption of 2,200 characters counted, as at each keystroke.
    constexpr double kCountTarget = 1000; // µs: well under a frame
    struct Caption {
        const char *name;
        QString text;
    };
    const Caption captions[] = {
        {"Latin", filled(QStringLiteral("e"), 2200)},
        {"Latin, accents apart", filled(QStringLiteral("e\u0301"), 2200)},
        {"Thai with SARA AM", filled(QStringLiteral("\u0E19\u0E49\u0E33"), 2200)},
        {"Devanagari", filled(QStringLiteral("\u0915\u093F"), 2200)},
        {"emoji sequences", filled(QString::fromUcs4(U"\U0001F469\u200D\U0001F469\u200D\U0001F467"), 2200)},
    };
    std::printf("A caption of 2,200 characters counted; target %.0f us\n", kCountTarget);
    for (const Caption &c : captions) {
        qsizetype n = 0;
        const double us = micros([&] { n = Characters::count(c.text); }, 200);
        const bool met = us <= kCountTarget && n == 2200;
        allMet = allMet && met;
        std::printf("  %-24s %8.1f us %8s\n", c.name, us, verdict(met));
    }

    // 2) A fleet of 500 names cut for its rows and sentences, as at each poll.
    constexpr double kPollTarget = 5000; // µs
    const QStringList pieces{QStringLiteral("Bench iPhone "), QStringLiteral("\u0E19\u0E49\u0E33\u0E15\u0E01 "),
                             QStringLiteral("\u0928\u092E\u0938\u094D\u0924\u0947 "),
                             QString::fromUcs4(U"\U0001F9D1\U0001F3FD\u200D\U0001F4BB "), QStringLiteral("Caf\u00E9 ")};
    QStringList names;
    for (int i = 0; i < 500; ++i)
        names << pieces.at(i % pieces.size()).repeated(1 + i % 7) + QString::number(i);
    const double pollUs = micros(
        [&] {
            for (const QString &name : names) {
                (void)ShownText::oneLine(name);
                (void)ShownText::inSentence(name);
            }
        },
        5);
    allMet = allMet && pollUs <= kPollTarget;
    std::printf("500 names cut to a line and into a sentence; target %.0f us\n  %-24s %8.1f us %8s\n", kPollTarget,
                "a poll", pollUs, verdict(pollUs <= kPollTarget));

    // 3) A name of n technologists with a skin tone (four code points each)
    // shown as a card shows its name: a label that ignores the width it would
    // ask for, 290 pixels wide, made, laid out and painted; and the same name
    // elided for a painted row.
    std::printf("A long name on a card, 290 px; the longest within 3x of the shortest\n");
    std::printf("  %-24s %10s %10s\n", "name", "label", "elided");
    const QString coder = QString::fromUcs4(U"\U0001F9D1\U0001F3FD\u200D\U0001F4BB");
    const QFont nameFont = Theme::sans(14, QFont::DemiBold);
    double shortest = 0;
    for (const int n : {25, 250, 2500}) {
        const QString name = coder.repeated(n);
        const double labelUs = micros(
            [&] {
                QWidget card;
                auto *label = new ElidingLabel(name, nameFont, Theme::textPrimary, &card);
                label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
                (void)label->sizeHint();
                (void)label->minimumSizeHint();
                label->setGeometry(12, 0, 290, label->sizeHint().height());
                (void)card.grab();
            },
            3, 5);
        const double elidedUs = micros([&] { (void)TextLabel::elided(name, nameFont, 290); }, 3, 5);
        if (n == 25)
            shortest = labelUs + elidedUs;
        const bool met = labelUs + elidedUs <= 3 * shortest;
        allMet = allMet && met;
        std::printf("  %-24s %7.1f ms %7.1f ms %8s\n", qPrintable(QString::number(n) + QStringLiteral(" emoji")),
                    labelUs / 1000, elidedUs / 1000, verdict(met));
    }

    // 4) The same names on a blocked phone, in the fleet page's banner,
    // whose line ("<name> — <the repair's message>") shows two lines at the
    // most. A message of 250 emoji runs past them at any width, as one of
    // 2,500 (of which a line holds 500) does: past that, length costs
    // nothing.
    std::printf("A long name in the blocked-phones banner: shown at 1,200 px, narrowed to 700 px, a poll; "
                "a message of 2,500 emoji within 1.5x of one of 250\n");
    std::printf("  %-36s %10s %10s %10s %10s\n", "name, message", "shown", "narrowed", "poll", "in all");
    struct Line {
        int name;
        int message; // emoji; none: "tap Trust on the phone", then "unlock it"
    };
    double pastTwoLines = 0;
    for (const Line line : {Line{25, 0}, Line{2500, 0}, Line{2500, 250}, Line{2500, 2500}}) {
        const auto phone = [&](const QString &why) {
            DeviceInfo d;
            d.key = QStringLiteral("b1");
            d.name = coder.repeated(line.name);
            d.medicOutcome = QStringLiteral("blocked");
            d.medicMessage = line.message ? why + coder.repeated(line.message) : why;
            return QList<DeviceInfo>{d};
        };
        const Steps banner = lineSteps([&](QWidget *page) -> Poll {
            auto *b = new NeedsHumanBanner(phone(QStringLiteral("tap Trust on the phone")), page);
            page->layout()->addWidget(b);
            return [b, phone](const QString &why) { b->setDevices(phone(why)); };
        });
        const QString message =
            line.message ? QString::number(line.message) + QStringLiteral(" emoji") : QStringLiteral("a sentence");
        const QString name = QString::number(line.name) + QStringLiteral(" emoji, ") + message;
        std::printf("  %-36s %7.1f ms %7.1f ms %7.1f ms %7.1f ms", qPrintable(name), banner.shown / 1000,
                    banner.narrowed / 1000, banner.poll / 1000, banner.total() / 1000);
        if (line.message == 250)
            pastTwoLines = banner.total();
        if (line.message == 2500) {
            const bool met = banner.total() <= 1.5 * pastTwoLines;
            allMet = allMet && met;
            std::printf(" %8s", verdict(met));
        }
        std::printf("\n");
    }
    std::printf("load average %s\n", qPrintable(loadAverage()));
    return allMet ? 0 : 1;
}

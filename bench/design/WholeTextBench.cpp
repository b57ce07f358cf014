// Text read whole (WholeText) at the size of its bound: how long the main
// thread is held while a text of about a million characters is set, first
// drawn, scrolled to its end and copied, for texts of several shapes (the
// median of five rounds each). Prints figures against a target of 100 ms a
// step; run by hand.

#include "core/ShownText.h"
#include "design/Theme.h"
#include "design/WholeText.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace tovrel;

namespace {

constexpr qint64 kTargetMs = 100;

QString filled(const QString &piece, qsizetype size) {
    QString out;
    out.reserve(size + piece.size());
    while (out.size() < size)
        out += piece;
    return out;
}

qint64 timed(const std::function<void()> &step) {
    QElapsedTimer clock;
    clock.start();
    step();
    QCoreApplication::processEvents();
    return clock.elapsed();
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    Theme::registerBundledFonts();
    const qsizetype size = ShownText::kWholeCharacters;
    struct Shape {
        const char *name;
        QString text;
    };
    QString lines;
    for (int i = 0; lines.size() < size && i < ShownText::kWholeLines; ++i)
        lines += QStringLiteral("  File \"/opt/farm/farmctl.py\", line ") + QString::number(i) + QStringLiteral(", in main\n");
    const Shape shapes[] = {
        {"words on one line", filled(QStringLiteral("lorem ipsum dolor sit amet "), size)},
        {"one word", QString(size, QLatin1Char('w'))},
        {"traceback lines", lines},
        {"empty lines", QString(ShownText::kWholeLines, QLatin1Char('\n'))},
        {"accented letters", filled(QStringLiteral("e\u0301"), size)},
        {"Devanagari words", filled(QStringLiteral("\u0928\u092E\u0938\u094D\u0924\u0947 "), size)},
        {"letters under 31 marks", filled(QStringLiteral("a") + QString(31, QChar(0x0301)), size)},
        // Flags, whose regional indicators pair from where their run begins,
        // in one run and between blanks: 1.6 million units each.
        {"regional indicators", filled(QString::fromUcs4(U"\U0001F1FA\U0001F1F3"), 1'600'000)},
        {"flags with blanks", filled(QString::fromUcs4(U"\U0001F1FA\U0001F1F3 "), 1'600'000)},
    };
    std::printf("WholeText, %lld characters or %lld lines at most; target %lld ms a step\n", qlonglong(size),
                qlonglong(ShownText::kWholeLines), qlonglong(kTargetMs));
    std::printf("  %-24s %8s %8s %8s %8s %8s\n", "text", "set", "draw", "end", "copy", "verdict");
    bool allMet = true;
    for (const Shape &shape : shapes) {
        // Each step's median of five rounds: a busy machine adds its own
        // stalls to any one of them.
        QList<qint64> set, draw, end, copy;
        for (int round = 0; round < 5; ++round) {
            QWidget page;
            page.resize(640, 420);
            WholeText *text = new WholeText(QString(), Theme::mono(11), Theme::textPrimary, &page);
            text->setGeometry(10, 10, 620, 400);
            page.show();
            QCoreApplication::processEvents();
            set << timed([&] {
                text->setText(shape.text);
                text->setGeometry(10, 10, 620, text->heightForWidth(620));
            });
            draw << timed([&] { (void)page.grab(); });
            end << timed([&] {
                QScrollBar *bar = text->view()->verticalScrollBar();
                bar->setValue(bar->maximum());
                (void)page.grab();
            });
            copy << timed([&] {
                text->view()->selectAll();
                text->view()->copy();
            });
        }
        const auto median = [](QList<qint64> times) {
            std::sort(times.begin(), times.end());
            return times.at(times.size() / 2);
        };
        const qint64 worst = std::max({median(set), median(draw), median(end), median(copy)});
        const bool met = worst <= kTargetMs;
        allMet = allMet && met;
        std::printf("  %-24s %6lld ms %5lld ms %5lld ms %5lld ms %8s\n", shape.name, qlonglong(median(set)),
                    qlonglong(median(draw)), qlonglong(median(end)), qlonglong(median(copy)), met ? "met" : "MISSED");
    }
    return allMet ? 0 : 1;
}

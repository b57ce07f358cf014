// The whole application against a farm and a portal that serve hostile
// values: markup, right-to-left and zero-width marks, 10,000 characters,
// 64 KiB or none, emoji, huge characters, controls and line breaks, numbers
// at the edges, times and places far off and streams of odd shapes. The walk
// opens every page, sheet and window a click reaches; on each it checks that
// no outside text is read as markup, that no widget grows past a screen, that
// no single text is taller or wider than a screen (pushing what follows it
// away), that one-line labels keep one line and never show a bare "…", that
// outside text reorders none of the app's words after it, that times far off
// carry their year, that a run's error, the WebDriverAgent sheet's raw output
// and a caption to approve show whole, that every one-line field the operator
// can type into takes a bounded text, that the main thread spends under a
// second of its own time drawing the state and getting to it, and that memory
// stays bounded. A crash (or, in the asan build, a sanitizer report) ends the
// program, which fails the test as well. The screenshots at 1280 by 820 go to
// TOVREL_BUILD_DIR/screenshots/hostile-*.png.
#include "support/AppWalk.h"
#include "support/WalkedApp.h"
#include "support/Sanitizers.h"

#include "core/Clock.h"
#include "core/ShownText.h"
#include "design/BoundedLineEdit.h"
#include "design/ElidingLabel.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QSet>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

using namespace tovrel;

namespace {

// Pieces of the markup the hostile texts carry, each found only there (the
// application's own rich text has links and tags of its own), and each end
// of a text so that an elided one is caught too.
const QStringList &markup() {
    static const QStringList pieces{
        QStringLiteral("</b> &amp; <i>co</i>"),  QStringLiteral("<a href=\"https://example.invalid"),
        QStringLiteral("open me</a>"),           QStringLiteral("<img src=\"file:"),
        QStringLiteral("<img src=file:"),        QStringLiteral("<qt><h1>"),
        QStringLiteral("<table border=9>"),      QStringLiteral("<font size=7"),
    };
    return pieces;
}

bool holdsMarkup(const QString &text) {
    for (const QString &tag : markup())
        if (text.contains(tag))
            return true;
    return false;
}

// What a rich-text document made of outside text shows: the hostile link or
// image as a real one. Plain text set into it comes out escaped.
bool rendersMarkup(const QString &html) {
    return html.contains(QLatin1String("href=\"https://example.invalid")) ||
           html.contains(QLatin1String("<img src=\"file:"));
}

QString shown(QString text) {
    text.replace(QChar(0), QStringLiteral("\\0"));
    return text.size() > 160 ? text.left(160) + QStringLiteral("…") : text;
}

// The widget, its object name and the chain of its parents, for a failure.
QString where(const QWidget *w) {
    QString out;
    for (const QWidget *p = w; p; p = p->parentWidget()) {
        if (!out.isEmpty())
            out += QStringLiteral(" < ");
        out += QString::fromLatin1(p->metaObject()->className());
        if (!p->objectName().isEmpty())
            out += QLatin1Char('#') + shown(p->objectName()).left(40);
    }
    return out;
}

// The texts a widget shows: a label's, a button's, a box's, its window
// title.
QStringList shownTexts(const QWidget *w) {
    QStringList out;
    if (auto *label = qobject_cast<const QLabel *>(w))
        out << label->text();
    if (auto *button = qobject_cast<const QAbstractButton *>(w))
        out << button->text();
    if (auto *box = qobject_cast<const QMessageBox *>(w))
        out << box->text() << box->informativeText();
    if (w->isWindow())
        out << w->windowTitle();
    return out;
}

// Where outside text that reorders what follows it (an override never
// closed, an isolate never closed: the farm's override and right-to-left
// texts begin with U+202E and end in these) stands in a text outside any
// isolate and is followed by more words: those are the app's, reordered.
bool reordersWhatFollows(const QString &text) {
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == 0x2066 || c == 0x2067 || c == 0x2068) {
            ++depth;
        } else if (c == 0x2069) {
            depth = std::max(0, depth - 1);
        } else if (c == 0x202E && depth == 0) {
            for (const QString &end : {QStringLiteral(" gnp.exe"), QChar(0x2067) + QStringLiteral(" isolate")}) {
                const qsizetype at = text.indexOf(end, i);
                if (at < 0)
                    continue;
                qsizetype next = at + end.size();
                while (next < text.size() && (text.at(next).isSpace() || text.at(next) == QChar(0x2026)))
                    ++next;
                if (next < text.size() && text.at(next) != QChar(0x2069))
                    return true;
            }
        }
    }
    return false;
}

// A time the farm or portal serves far off (year 1, 1970, 9999) shown as if
// it were one of this year: a stamp of one of their exact seconds, a day
// heading of their days without a year, or a span of millennia in minutes.
bool farTimeWithoutYear(const QString &text) {
    static const QRegularExpression stamps(QStringLiteral("(Jan 1|Dec 31), (00:00:00|23:59:59)"));
    static const QRegularExpression minutes(QStringLiteral("\\b\\d{7,}m \\d\\ds\\b"));
    if (text.contains(stamps) || text.contains(minutes))
        return true;
    // The far days' headings, unless this year has the same day near today
    // (the simulators' own days lie within a few weeks of it).
    static const QRegularExpression days(QStringLiteral("^(Monday|Thursday|Friday), (Jan 1|Dec 31)$"));
    const QRegularExpressionMatch day = days.match(text);
    if (!day.hasMatch())
        return false;
    const QDate today = QDate::currentDate();
    for (int year = today.year() - 1; year <= today.year() + 1; ++year) {
        const QDate near = QLocale(QLocale::English).toDate(day.captured(2) + QLatin1Char(' ') + QString::number(year),
                                                            QStringLiteral("MMM d yyyy"));
        if (near.isValid() && std::abs(near.daysTo(today)) <= 45 &&
            QLocale(QLocale::English).dayName(near.dayOfWeek()) == day.captured(1))
            return false;
    }
    return true;
}

// Resident memory of this process in KiB, 0 when unknown.
qint64 residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// The dimensions in which `w` is the content of a scroll area that scrolls
// that way: there it may be as long as what it holds.
Qt::Orientations scrolls(const QWidget *w) {
    Qt::Orientations out;
    const QWidget *viewport = w->parentWidget();
    auto *area = viewport ? qobject_cast<const QScrollArea *>(viewport->parentWidget()) : nullptr;
    if (!area || area->widget() != w)
        return out;
    if (area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        out |= Qt::Horizontal;
    if (area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        out |= Qt::Vertical;
    return out;
}

} // namespace

class HostileRunTest : public QObject {
    Q_OBJECT

    // A widget no screen could show whole; a wall of 4K screens is still far
    // from this.
    static constexpr int kLargest = 4096;
    // Measured: the walk peaks at about 240 MB (on the fleet's roam map);
    // twice that, rounded up. The address sanitizer's shadow memory and
    // quarantine come on top of it in that build.
#if TOVREL_ADDRESS_SANITIZER
    static constexpr qint64 kMemoryKiB = 1'536 * 1024;
#else
    static constexpr qint64 kMemoryKiB = 512 * 1024;
#endif

    // The most main-thread time a state may take to draw, and to build and
    // lay out what a click brought up: past it an outside text costs the
    // operator the page. Counted in the main thread's own CPU time, which a
    // machine busy with other work does not stretch (its wall-clock time ran
    // past two seconds there for states that cost a few hundred
    // milliseconds). The sanitizers' build runs unoptimised and checks every
    // access, several times slower: there the bound is five seconds, which
    // still catches a text whose cost grows with its square (a
    // 6,000-character name on the map took over a minute and a half).
    // A main thread that waits instead of working (a blocking open, a wait on
    // another thread) uses no CPU time: wall-clock time catches that freeze,
    // with a bound far above what any state takes on a loaded machine (two
    // and a half seconds at a load of 45 on eight cores) that still catches
    // the freezes of half a minute.
#if TOVREL_ADDRESS_SANITIZER
    static constexpr qint64 kDrawMs = 5000;
    static constexpr qint64 kFrozenMs = 60'000;
#else
    static constexpr qint64 kDrawMs = 1000;
    static constexpr qint64 kFrozenMs = 15'000;
#endif

    std::unique_ptr<test::WalkedApp> app;
    QString shots;
    // The event loop's longest stall since the last state was checked: the
    // time the app spent building, laying out and drawing what a click
    // brought up, during which the operator sees a frozen window. Measured
    // between turns of a timer, in main-thread CPU time and in wall-clock
    // time.
    QTimer stallMeter;
    QElapsedTimer sinceTick;
    qint64 cpuAtTickNs = 0;
    qint64 longestStallMs = 0;
    qint64 longestStallCpuMs = 0;
    // The costliest state seen, for the log.
    qint64 costliestCpuMs = 0;
    QString costliestAt;
    static qint64 cpuMs(qint64 ns) { return ns / 1'000'000; }
    void tick() {
        longestStallMs = std::max(longestStallMs, sinceTick.elapsed());
        longestStallCpuMs = std::max(longestStallCpuMs, cpuMs(threadCpuNs() - cpuAtTickNs));
        sinceTick.restart();
        cpuAtTickNs = threadCpuNs();
    }
    // Each fault once, with the first state that showed it.
    QMap<QString, QString> faults;
    qint64 peakKiB = 0;
    QString peakAt;
    // The one-line fields the operator can type into that the walk met.
    QSet<QString> fieldsSeen;

    void fault(const QString &state, const QString &what) {
        if (!faults.contains(what))
            faults.insert(what, state);
    }

    // What one outside text must not do to the widget that shows it: be
    // taller or wider than a screen (the buttons after a caption of 10,000
    // line breaks end up 37,000 pixels down), break a one-line label into
    // lines, cut a name to a bare "…", reorder the app's words after it, or
    // show a time far off as one of this year.
    void checkShownText(const QString &state, QWidget *w, QSize screen) {
        const bool leaf = !std::any_of(w->children().cbegin(), w->children().cend(), [](const QObject *o) {
            return o->isWidgetType() && static_cast<const QWidget *>(o)->isVisible();
        });
        // A leaf that asks for more than a screen: its least size, or the
        // height its text takes at its width. One stretched by a parent that
        // something else made large asks for nothing.
        if (leaf && !w->isWindow() && !scrolls(w) && !qobject_cast<QAbstractScrollArea *>(w)) {
            QSize asked = w->minimumSizeHint().expandedTo(w->minimumSize());
            if (w->hasHeightForWidth())
                asked.setHeight(std::max(asked.height(), w->heightForWidth(w->width())));
            if ((w->height() > screen.height() && asked.height() > screen.height()) ||
                (w->width() > screen.width() && asked.width() > screen.width()))
                fault(state, QStringLiteral("a single widget larger than a screen (") + QString::number(w->width()) +
                                 QLatin1Char('x') + QString::number(w->height()) + QStringLiteral("): ") + where(w));
        }
        if (auto *view = qobject_cast<QAbstractItemView *>(w); view && view->model()) {
            const int rows = std::min(view->model()->rowCount(view->rootIndex()), 500);
            for (int row = 0; row < rows; ++row) {
                const QRect at = view->visualRect(view->model()->index(row, 0, view->rootIndex()));
                if (at.height() > screen.height()) {
                    fault(state, QStringLiteral("a list row taller than a screen (") + QString::number(at.height()) +
                                     QStringLiteral("): ") + where(w));
                    break;
                }
            }
        }
        const auto breaks = [](const QString &text) {
            return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return ShownText::breaksLine(c.unicode()); });
        };
        if (auto *eliding = qobject_cast<ElidingLabel *>(w)) {
            if (breaks(eliding->text()))
                fault(state, QStringLiteral("a one-line label shows several lines: ") + where(w));
            if (eliding->text() == QStringLiteral("\u2026") && !eliding->fullText().trimmed().isEmpty() &&
                eliding->fullText() != QStringLiteral("\u2026"))
                fault(state, QStringLiteral("a name cut to a bare \"\u2026\": ") + where(w));
        } else if (auto *label = qobject_cast<QLabel *>(w); label && !label->text().isEmpty()) {
            const QString &text = label->text();
            // A label of several lines that has no room for them draws
            // them clipped, one over the edge of the row.
            const qsizetype lines = 1 + text.count(QLatin1Char('\n')) + text.count(QChar(0x2028)) +
                                    text.count(QChar(0x2029)) + text.count(QChar(0x0085)) +
                                    text.count(QLatin1Char('\r')) - text.count(QStringLiteral("\r\n"));
            if (!label->wordWrap() && lines > 1 && label->height() + 2 < lines * label->fontMetrics().lineSpacing())
                fault(state, QStringLiteral("a label draws ") + QString::number(lines) +
                                 QStringLiteral(" lines in the room of fewer: ") + where(w) + QStringLiteral(" \"") +
                                 shown(text) + QLatin1Char('"'));
            if (lines > ShownText::kLines)
                fault(state, QStringLiteral("a label of ") + QString::number(lines) + QStringLiteral(" lines: ") +
                                 where(w));
        }
        if (auto *box = qobject_cast<QComboBox *>(w))
            for (int i = 0; i < box->count(); ++i)
                if (breaks(box->itemText(i))) {
                    fault(state, QStringLiteral("a list entry shows several lines: ") + where(w));
                    break;
                }
        for (const QString &text : shownTexts(w)) {
            if (reordersWhatFollows(text))
                fault(state, QStringLiteral("outside text reorders the words after it: ") + where(w) +
                                 QStringLiteral(" \"") + shown(text) + QLatin1Char('"'));
            if (farTimeWithoutYear(text))
                fault(state, QStringLiteral("a time far off shown as one of this year: ") + where(w) +
                                 QStringLiteral(" \"") + shown(text) + QLatin1Char('"'));
        }
    }

    void checkText(const QString &state, QWidget *w) {
        if (auto *label = qobject_cast<QLabel *>(w)) {
            const Qt::TextFormat format = label->textFormat();
            const bool rich = format == Qt::RichText || format == Qt::MarkdownText ||
                              (format == Qt::AutoText && Qt::mightBeRichText(label->text()));
            if (rich && holdsMarkup(label->text()))
                fault(state, QStringLiteral("a label shows outside text as rich text: ") + where(w) +
                                 QStringLiteral(" \"") + shown(label->text()) + QLatin1Char('"'));
        }
        if (auto *edit = qobject_cast<QTextEdit *>(w); edit && rendersMarkup(edit->toHtml()))
            fault(state, QStringLiteral("a text view shows outside text as rich text: ") + where(w));
        // A tooltip is rich text whenever it looks like it.
        const QString tip = w->toolTip();
        if (holdsMarkup(tip) && Qt::mightBeRichText(tip))
            fault(state, QStringLiteral("a tooltip shows outside text as rich text: ") + where(w) +
                             QStringLiteral(" \"") + shown(tip) + QLatin1Char('"'));
        if (auto *menu = qobject_cast<QMenu *>(w); menu && menu->toolTipsVisible())
            for (const QAction *a : menu->actions())
                if (holdsMarkup(a->toolTip()) && Qt::mightBeRichText(a->toolTip()))
                    fault(state, QStringLiteral("a menu entry's tooltip shows outside text as rich text: ") +
                                     where(w) + QStringLiteral(" \"") + shown(a->toolTip()) + QLatin1Char('"'));
    }

    // Too large for a screen in a way nothing scrolls: horizontally,
    // vertically or both.
    static Qt::Orientations oversized(const QWidget *w, QSize screen) {
        const QSize bound = w->isWindow() ? screen : QSize(kLargest, kLargest);
        const Qt::Orientations free = scrolls(w);
        Qt::Orientations out;
        if (w->width() > bound.width() && !(free & Qt::Horizontal))
            out |= Qt::Horizontal;
        if (w->height() > bound.height() && !(free & Qt::Vertical))
            out |= Qt::Vertical;
        return out;
    }

    void check(QWidget *window, const QString &state) {
        // Read before the checks below, which are the test's own time.
        const qint64 stall = std::max(longestStallMs, sinceTick.elapsed());
        const qint64 stallCpu = std::max(longestStallCpuMs, cpuMs(threadCpuNs() - cpuAtTickNs));
        const QSize screen = window->screen() ? window->screen()->size() : QSize(kLargest, kLargest);
        QList<QWidget *> widgets{window};
        widgets += window->findChildren<QWidget *>();
        QHash<const QWidget *, Qt::Orientations> large;
        for (QWidget *w : std::as_const(widgets)) {
            if (!w->isVisibleTo(window) && w != window)
                continue;
            checkText(state, w);
            checkShownText(state, w, screen);
            if (const Qt::Orientations o = oversized(w, screen))
                large.insert(w, o);
        }
        // Every one-line field the operator can type or paste into, shown
        // or not, takes a bounded text: Qt's own lays out a paste of its
        // 32,767 units for seconds when they are emoji. A spin box's field
        // takes only the number its validator reads.
        for (QLineEdit *line : window->findChildren<QLineEdit *>()) {
            if (line->isReadOnly() || qobject_cast<const QAbstractSpinBox *>(line->parentWidget()))
                continue;
            fieldsSeen.insert(where(line));
            if (!qobject_cast<BoundedLineEdit *>(line))
                fault(state, QStringLiteral("a one-line field that takes any paste: ") + where(line));
        }
        // A widget too large makes the containers around it as large and
        // stretches its siblings: name the innermost one that asks for the
        // size (its size hint or minimum), which is where the size comes from.
        QHash<const QWidget *, Qt::Orientations> asking;
        for (auto it = large.cbegin(); it != large.cend(); ++it) {
            const QWidget *w = it.key();
            const QSize bound = w->isWindow() ? screen : QSize(kLargest, kLargest);
            const QSize asked = w->sizeHint().expandedTo(w->minimumSize());
            Qt::Orientations o;
            if ((it.value() & Qt::Horizontal) && asked.width() > bound.width())
                o |= Qt::Horizontal;
            if ((it.value() & Qt::Vertical) && asked.height() > bound.height())
                o |= Qt::Vertical;
            if (o)
                asking.insert(w, o);
        }
        const QHash<const QWidget *, Qt::Orientations> &sources = asking.isEmpty() ? large : asking;
        for (auto it = sources.cbegin(); it != sources.cend(); ++it) {
            bool inner = true;
            for (auto other = sources.cbegin(); other != sources.cend() && inner; ++other)
                inner = other.key() == it.key() || !it.key()->isAncestorOf(other.key()) ||
                        !(other.value() & it.value());
            const QWidget *w = it.key();
            if (inner)
                fault(state, QStringLiteral("a widget larger than a screen (") + QString::number(w->width()) +
                                 QLatin1Char('x') + QString::number(w->height()) + QStringLiteral("): ") + where(w));
        }
        // Drawn whole, as a screenshot draws it; and what came before, from
        // the click to its settled layout.
        QElapsedTimer drawing;
        drawing.start();
        const qint64 drawStartNs = threadCpuNs();
        const QPixmap shot = window->grab();
        const qint64 drawCpu = cpuMs(threadCpuNs() - drawStartNs);
        const qint64 ms = drawing.elapsed();
        if (drawCpu > kDrawMs || ms > kFrozenMs)
            fault(state, QStringLiteral("the state took ") + QString::number(drawCpu) +
                             QStringLiteral(" ms of the main thread's time (") + QString::number(ms) +
                             QStringLiteral(" ms in all) to draw"));
        if (stallCpu > kDrawMs || stall > kFrozenMs)
            fault(state, QStringLiteral("the app stalled for ") + QString::number(stallCpu) +
                             QStringLiteral(" ms of the main thread's time (") + QString::number(stall) +
                             QStringLiteral(" ms in all) on the way to the state"));
        if (const qint64 cost = std::max(drawCpu, stallCpu); cost > costliestCpuMs) {
            costliestCpuMs = cost;
            costliestAt = state;
        }
        if (!shots.isEmpty())
            shot.save(shots + QStringLiteral("/hostile-") + state + QStringLiteral(".png"));

        const qint64 kib = residentKiB();
        if (kib > peakKiB) {
            peakKiB = kib;
            peakAt = state;
        }
        if (kib > kMemoryKiB)
            fault(state, QStringLiteral("resident memory at ") + QString::number(kib / 1024) + QStringLiteral(" MB"));
        // The next state's stall counts from here: the checks are the
        // test's own time.
        longestStallMs = 0;
        longestStallCpuMs = 0;
        sinceTick.restart();
        cpuAtTickNs = threadCpuNs();
    }

private Q_SLOTS:
    void initTestCase() {
        test::WalkedApp::Options options;
        options.hostile = true;
        app = std::make_unique<test::WalkedApp>(options);
        const QString error = app->start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        if (const QString build = qEnvironmentVariable("TOVREL_BUILD_DIR"); !build.isEmpty()) {
            shots = build + QStringLiteral("/screenshots");
            QDir().mkpath(shots);
        }
    }

    void everyStateKeepsOutsideTextPlainAndSizesBounded() {
        test::AppWalk::Options options;
        // Every phone: the first five have every odd stream shape and the
        // quarantined one; the names are of 64 KiB and 6,000 characters, one
        // huge character, an override never closed, separators, two phones
        // share one, one ends in 10,000 line breaks, and one phone's key is
        // "..".
        options.phones = -1;
        options.longCaption = true;
        stallMeter.setInterval(50);
        connect(&stallMeter, &QTimer::timeout, this, &HostileRunTest::tick);
        sinceTick.start();
        cpuAtTickNs = threadCpuNs();
        stallMeter.start();
        test::AppWalk walk(app->mainWindow(), [this](QWidget *w, const QString &name) { check(w, name); }, options);
        walk.run();
        qInfo().noquote() << walk.visited().size() << "states visited; resident memory peaked at"
                          << peakKiB / 1024 << "MB at" << peakAt << "; the costliest state took" << costliestCpuMs
                          << "ms of the main thread's time, at" << costliestAt << ";" << fieldsSeen.size()
                          << "one-line fields met";
        QVERIFY2(walk.missed().isEmpty(), qPrintable(walk.missed().join(QLatin1Char('\n'))));
        QVERIFY2(walk.notWhole().isEmpty(), qPrintable(walk.notWhole().join(QLatin1Char('\n'))));
        for (auto it = faults.cbegin(); it != faults.cend(); ++it)
            qWarning().noquote() << it.value() + QStringLiteral(": ") + it.key();
        QVERIFY2(faults.isEmpty(), qPrintable(QString::number(faults.size()) + QStringLiteral(" faults, above")));
    }

    void cleanupTestCase() { app.reset(); }
};

QTEST_MAIN(HostileRunTest)
#include "HostileRunTest.moc"

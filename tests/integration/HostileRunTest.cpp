// The whole application against a farm and a portal that serve hostile
// values: markup, right-to-left and zero-width marks, 10,000 characters or
// none, emoji, controls, numbers at the edges and streams of odd shapes. The
// walk opens every page, sheet and window a click reaches; on each it checks
// that no outside text is read as markup, that no widget grows past a screen
// and that memory stays bounded. A crash (or, in the asan build, a sanitizer
// report) ends the program, which fails the test as well.
#include "support/AppWalk.h"
#include "support/WalkedApp.h"

#include <QFile>
#include <QHash>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QTextEdit>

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
#if defined(__SANITIZE_ADDRESS__)
    static constexpr qint64 kMemoryKiB = 1'536 * 1024;
#else
    static constexpr qint64 kMemoryKiB = 512 * 1024;
#endif

    std::unique_ptr<test::WalkedApp> app;
    // Each fault once, with the first state that showed it.
    QMap<QString, QString> faults;
    qint64 peakKiB = 0;
    QString peakAt;

    void fault(const QString &state, const QString &what) {
        if (!faults.contains(what))
            faults.insert(what, state);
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
        const QSize screen = window->screen() ? window->screen()->size() : QSize(kLargest, kLargest);
        QList<QWidget *> widgets{window};
        widgets += window->findChildren<QWidget *>();
        QHash<const QWidget *, Qt::Orientations> large;
        for (QWidget *w : std::as_const(widgets)) {
            if (!w->isVisibleTo(window) && w != window)
                continue;
            checkText(state, w);
            if (const Qt::Orientations o = oversized(w, screen))
                large.insert(w, o);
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
        const qint64 kib = residentKiB();
        if (kib > peakKiB) {
            peakKiB = kib;
            peakAt = state;
        }
        if (kib > kMemoryKiB)
            fault(state, QStringLiteral("resident memory at ") + QString::number(kib / 1024) + QStringLiteral(" MB"));
    }

private Q_SLOTS:
    void initTestCase() {
        test::WalkedApp::Options options;
        options.hostile = true;
        app = std::make_unique<test::WalkedApp>(options);
        const QString error = app->start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void everyStateKeepsOutsideTextPlainAndSizesBounded() {
        test::AppWalk::Options options;
        // The fleet's first five phones have every odd stream shape, the
        // quarantined one and hostile names of each kind.
        options.phones = 5;
        test::AppWalk walk(app->mainWindow(), [this](QWidget *w, const QString &name) { check(w, name); }, options);
        walk.run();
        qInfo().noquote() << walk.visited().size() << "states visited; resident memory peaked at"
                          << peakKiB / 1024 << "MB at" << peakAt;
        QVERIFY2(walk.missed().isEmpty(), qPrintable(walk.missed().join(QLatin1Char('\n'))));
        for (auto it = faults.cbegin(); it != faults.cend(); ++it)
            qWarning().noquote() << it.value() + QStringLiteral(": ") + it.key();
        QVERIFY2(faults.isEmpty(), qPrintable(QString::number(faults.size()) + QStringLiteral(" faults, above")));
    }

    void cleanupTestCase() { app.reset(); }
};

QTEST_MAIN(HostileRunTest)
#include "HostileRunTest.moc"

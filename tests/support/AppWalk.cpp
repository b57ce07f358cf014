/*
 * Drives the app's main window through its pages, sheets, menus and popovers the way an operator
 * would, and hands each state to a visitor under a stable dotted name. run() calls the parts in
 * turn; those that need a page select it first through showSection(). The parts share a few tools:
 * clickOpening() and contextMenuOpening() find the window that an action brought up, visit()
 * sizes, settles and reports it, and dismiss() closes it again. A state that cannot be reached is
 * recorded with miss() and the walk goes on, so one run collects the problems of many pages. Event
 * handling inside the tools can delete widgets, which is why many of them are held in a QPointer.
 */
#include "support/AppWalk.h"

#include "design/WholeText.h"
#include "support/LayoutCheck.h"

#include "LongReads.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QTimer>

namespace tovrel::test {

namespace {

QString plain(QString text) {
    // A button's "&" marks its shortcut; "&&" is a literal one.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    // Literal ampersands were parked as \x01 before this line, otherwise both characters of "&&"
    // would go. "&Save" becomes "Save" and "R&&D" becomes "R&D".
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

// "Restart WDA" -> "restart-wda": a piece of a state's name.
QString slug(const QString &text) {
    // Only ASCII letters and digits survive; a run of anything else becomes a single hyphen, and
    // none is put at the front. "Café 2" gives "caf-2": the é adds the hyphen and the space after
    // it adds no second one.
    QString out;
    for (QChar c : text.toLower()) {
        if (c.isLetterOrNumber() && c.unicode() < 128)
            out += c;
        else if (!out.isEmpty() && !out.endsWith(QLatin1Char('-')))
            out += QLatin1Char('-');
    }
    // A label that ends in punctuation leaves a hyphen behind: "WDA Setup…" is "wda-setup-" at
    // this point.
    while (out.endsWith(QLatin1Char('-')))
        out.chop(1);
    return out;
}

// A label of `root` whose text contains `text`.
bool hasLabel(QWidget *root, const QString &text) {
    // Searches all depths below the root and counts hidden labels too. Callers that care about
    // visibility have to check it on the root.
    for (QLabel *l : root->findChildren<QLabel *>())
        if (l->text().contains(text))
            return true;
    return false;
}

} // namespace

// For any other window the sizer returns an invalid QSize, which visit() takes as "leave the size
// alone".
AppWalk::Sizer AppWalk::mainWindowAt(QSize size) {
    return [size](QWidget *window) { return qobject_cast<QMainWindow *>(window) ? size : QSize(); };
}

// The sizer itself makes no exceptions, but visit() does not ask it about popups.
AppWalk::Sizer AppWalk::everyWindowAt(QSize size) {
    return [size](QWidget *) { return size; };
}

AppWalk::Sizer AppWalk::minimumSizes() {
    return [](QWidget *window) {
        // isEmpty() is true when either side is zero, so a window with only a minimum width, say
        // 400 x 0, is sized by its layout's hint instead.
        const QSize set = window->minimumSize();
        return set.isEmpty() ? window->minimumSizeHint() : set;
    };
}

AppWalk::AppWalk(QWidget *mainWindow, Visitor visitor, Options options)
    : m_main(mainWindow), m_visitor(std::move(visitor)), m_options(std::move(options)) {}

// The order matters little for reaching a page, since nearly every part selects its own section.
// wall() is the exception: it works from the menu bar and needs no page.
void AppWalk::run() {
    sections();
    devices();
    phoneWindows();
    wall();
    agent();
    history();
    publishing();
    remote();
    settings();
}

// ---- pieces ----

void AppWalk::settle() {
    // Work done in one turn often posts more for the next: an event changes a widget, which asks
    // for a new layout, which may show or remove others. Three turns let such chains run out
    // without waiting for the app to fall idle, which a running timer could prevent.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        // A box closed with WA_DeleteOnClose goes at the next turn of the
        // event loop; a view that waits for it to go before it opens the
        // next one would otherwise see it still there.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // What the last turn changed (on a loaded machine more of the app's work
    // lands there) is laid out before the state is looked at.
    LayoutCheck::layOutPending();
}

// Events are processed between checks, so widgets can appear and vanish while this runs. A
// condition must therefore look widgets up afresh or hold them through a guarded pointer.
bool AppWalk::waitFor(const std::function<bool()> &condition) const {
    return QTest::qWaitFor(condition, m_options.timeoutMs);
}

// The single way a state gets reported. The order is fixed: resize, settle, then call the visitor,
// so the visitor sees the layout that belongs to the new size.
void AppWalk::visit(QWidget *window, const QString &name) {
    // Callers may pass on the result of a failed lookup; it is recorded as a miss and the visitor
    // is not called.
    if (!window) {
        miss(name + QStringLiteral(": nothing on screen to visit"));
        return;
    }
    // Menus and popovers keep the size they gave themselves. An invalid size from the sizer also
    // means no change.
    if (m_options.size && !isPopup(window)) {
        const QSize size = m_options.size(window);
        if (size.isValid() && size != window->size())
            window->resize(size);
    }
    settle();
    // Recorded even when no visitor is set, so the list of names is complete either way.
    m_visited.append(name);
    if (m_visitor)
        m_visitor(window, name);
}

// Collects the problem instead of stopping, which lets the remaining parts of the walk still run.
void AppWalk::miss(const QString &what) {
    m_missed.append(what);
}

// Looks for a view that holds exactly this text and carries no note, then visits it scrolled to
// the end under the name plus ".end". If there is none, the failure goes to its own list, apart
// from the misses.
void AppWalk::expectWhole(QWidget *window, const QString &name, const QString &text) {
    const QString last = LongReads::lastLine(text);
    for (WholeText *shown : shownUnder<WholeText>(window)) {
        if (shown->text() != text || !shown->noteText().isEmpty())
            continue;
        // Into view in its page once the page is laid out, and scrolled to
        // its last line.
        settle();
        // Scroll areas can be nested, so each one on the way up is moved. The test on
        // area->widget() limits this to areas that hold the view in their content.
        for (QWidget *p = shown->parentWidget(); p; p = p->parentWidget())
            if (auto *area = qobject_cast<QScrollArea *>(p); area && area->widget() && area->widget()->isAncestorOf(shown))
                area->ensureWidgetVisible(shown, 0, 0);
        // The view scrolls on its own, separately from the page around it; its maximum brings the
        // last line up.
        QScrollBar *bar = shown->view()->verticalScrollBar();
        bar->setValue(bar->maximum());
        visit(window, name + QStringLiteral(".end"));
        return;
    }
    // Quotes only the last line, which is enough to recognise the text without printing all of it.
    m_notWhole.append(name + QStringLiteral(": not shown whole, down to \"") + last + QLatin1Char('"'));
}

// Finds the first usable button below the root. Hidden and disabled ones are passed over, so
// polling this function also waits for a button to become enabled. A null root gives null, which
// allows calls to be chained without checks.
QAbstractButton *AppWalk::button(QWidget *root, const QString &label) {
    if (!root)
        return nullptr;
    for (QAbstractButton *b : root->findChildren<QAbstractButton *>()) {
        if (!b->isVisible() || !b->isEnabled())
            continue;
        // One label can match four things: the text without its shortcut mark, the accessible
        // name, the object name or the tooltip. Icon buttons without text are found through the
        // last three.
        if (plain(b->text()) == label || b->accessibleName() == label || b->objectName() == label ||
            b->toolTip() == label)
            return b;
    }
    return nullptr;
}

void AppWalk::click(QWidget *widget) {
    // A widget scrolled out of its area is first brought into view, as an
    // operator scrolls to it.
    for (QWidget *p = widget->parentWidget(); p; p = p->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(p); area && area->widget() && area->widget()->isAncestorOf(widget))
            area->ensureWidgetVisible(widget);
    // Press and release are handled before this returns, so the widget may already be deleted
    // afterwards. A caller that needs it again must hold it in a QPointer.
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

// Window types share bits, so they are compared whole after masking. Qt::ToolTip contains all the
// bits of Qt::Popup, and a plain bit test would take a tooltip for a popup.
bool AppWalk::isPopup(QWidget *w) {
    return qobject_cast<QMenu *>(w) || (w->windowFlags() & Qt::WindowType_Mask) == Qt::Popup;
}

// A snapshot to compare against after an action. The pointers may go stale, so they are only
// compared and not followed.
QSet<QWidget *> AppWalk::shownTopLevels() {
    QSet<QWidget *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            out.insert(w);
    return out;
}

// Returns a visible top-level window that was not in the snapshot. Tooltips are left out, by class
// and by window type, because the pointer can raise one at any moment and it would pass for the
// opened window.
QWidget *AppWalk::newTopLevel(const QSet<QWidget *> &before) {
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || before.contains(w) || w->inherits("QTipLabel") ||
            (w->windowFlags() & Qt::WindowType_Mask) == Qt::ToolTip)
            continue;
        return w;
    }
    return nullptr;
}

// Clicks and returns the window that came up. A box that runs its own event loop is over by the
// time the click returns, so it is passed to whileOpen, or dismissed when that is not given, and
// the result is null. Null therefore means either that nothing opened or that the box was already
// dealt with.
QWidget *AppWalk::clickOpening(QWidget *widget, const std::function<void(QWidget *opened)> &whileOpen) {
    if (!widget)
        return nullptr;
    // Has to be taken before the click, or the new window would count as an old one.
    const QSet<QWidget *> before = shownTopLevels();
    // A box run in its own event loop (exec) holds the click until it is
    // closed: it is found and handled from inside that loop.
    bool returned = false;
    // Handling the box processes events, so the timer fires again while that is going on. The flag
    // is set before the box is handled so that it is not handled twice.
    bool handled = false;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (returned || handled)
            return;
        // Only a window that is the active modal one is treated here. Others are left for the
        // search after the click.
        if (QWidget *opened = newTopLevel(before); opened && QApplication::activeModalWidget() == opened) {
            handled = true;
            if (whileOpen)
                whileOpen(opened);
            else
                dismiss(opened);
        }
    });
    watch.start();
    click(widget);
    returned = true;
    watch.stop();
    if (handled)
        return nullptr;
    // The window may also appear some time after the click, for instance once data has arrived, so
    // it is polled for within the timeout.
    QWidget *opened = nullptr;
    waitFor([&] { return (opened = newTopLevel(before)) != nullptr; });
    return opened;
}

// Sends the context menu event straight to the widget, with its centre in local and in screen
// coordinates. Unlike click(), it does not scroll first, so the caller must have brought the
// widget into view.
QWidget *AppWalk::contextMenuOpening(QWidget *widget) {
    if (!widget)
        return nullptr;
    const QSet<QWidget *> before = shownTopLevels();
    const QPoint at = widget->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
    QWidget *opened = nullptr;
    waitFor([&] { return (opened = newTopLevel(before)) != nullptr; });
    return opened;
}

// Matches the start of the entry's text, so "Inspect" also finds "Inspect…". True means the entry
// was clicked; it says nothing about what that opened.
bool AppWalk::chooseFromMenu(QMenu *menu, const QString &text) {
    if (!menu)
        return false;
    for (QAction *a : menu->actions()) {
        if (!a->isVisible() || !a->isEnabled() || !plain(a->text()).startsWith(text))
            continue;
        // A click on the entry's rectangle also closes the menu, which triggering the action
        // directly would not do.
        const QRect at = menu->actionGeometry(a);
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, at.center());
        return true;
    }
    return false;
}

// Tries up to three ways out, the gentlest first: a button that leaves, then Escape, then close().
// Each gets the full timeout, so a window that refuses them all can cost three timeouts before it
// is reported.
void AppWalk::dismiss(QWidget *window) {
    if (!window)
        return;
    // Closing may delete the window, so a deleted window counts as gone just like a hidden one.
    QPointer<QWidget> guard(window);
    auto gone = [&guard] { return !guard || !guard->isVisible(); };
    QAbstractButton *leave = nullptr;
    if (auto *box = qobject_cast<QMessageBox *>(window)) {
        // The escape button is the one that Escape would press, so it normally declines. A box
        // without one is left through Cancel, and through OK only when there is no Cancel either.
        leave = box->escapeButton();
        if (!leave)
            leave = button(box, QStringLiteral("Cancel"));
        if (!leave)
            leave = button(box, QStringLiteral("OK"));
    } else if (!isPopup(window) && qobject_cast<QDialog *>(window)) {
        // The first label found wins. With both Cancel and OK present, Cancel is pressed and
        // nothing is confirmed.
        for (const char *label : {"Done", "Cancel", "Close", "OK"})
            if ((leave = button(window, QString::fromLatin1(label))))
                break;
    }
    if (leave) {
        click(leave);
        if (QTest::qWaitFor(gone, m_options.timeoutMs))
            return settle();
    }
    // Popups have no button to leave by and start here. A window that is neither popup nor dialog
    // skips this and goes on to close().
    if (isPopup(window) || qobject_cast<QDialog *>(window)) {
        QTest::keyClick(window, Qt::Key_Escape);
        if (QTest::qWaitFor(gone, m_options.timeoutMs))
            return settle();
    }
    if (guard)
        guard->close();
    // On the failing branch the window still exists, because a deleted one would have counted as
    // gone, so its class and title can be read for the message.
    if (QTest::qWaitFor(gone, m_options.timeoutMs))
        settle();
    else
        miss(QStringLiteral("a window did not close: ") + window->metaObject()->className() +
             QStringLiteral(" \"") + window->windowTitle() + QLatin1Char('"'));
}

// Finds the sidebar row by its exact accessible name. A missing row is recorded here, so callers
// simply return on false. On true the click has been handled, but the page may still be loading
// its data.
bool AppWalk::showSection(const QString &title) {
    for (QAbstractButton *row : shownUnder<QAbstractButton>(m_main, "tovrel::SidebarRow")) {
        if (row->accessibleName() != title)
            continue;
        click(row);
        settle();
        return true;
    }
    miss(QStringLiteral("no sidebar row \"") + title + QLatin1Char('"'));
    return false;
}

// ---- the walk ----

void AppWalk::sections() {
    // The titles are copied before anything is clicked, and each row is looked up again by
    // showSection(), so no row pointer has to outlive a page change.
    QStringList titles;
    for (QAbstractButton *row : shownUnder<QAbstractButton>(m_main, "tovrel::SidebarRow"))
        titles.append(row->accessibleName());
    if (titles.isEmpty())
        miss(QStringLiteral("the main window shows no sidebar"));
    for (const QString &title : std::as_const(titles)) {
        if (!showSection(title))
            continue;
        // A page still loading shows a spinner; give it the time it needs,
        // within the bound.
        (void)QTest::qWaitFor(
            [this] {
                // The result of this wait is dropped: a page still showing a spinner after a
                // quarter of the timeout is visited as it is.
                for (QWidget *w : shownUnder(m_main))
                    if (w->inherits("tovrel::SmallSpinner"))
                        return false;
                return true;
            },
            m_options.timeoutMs / 4);
        visit(m_main, QStringLiteral("section.") + slug(title));
    }
}

QList<QWidget *> AppWalk::phoneCards() const {
    // The fleet page shows only the cards near its rows' view: every card of
    // a row on show, shown or not, each brought into view before it is used.
    QList<QWidget *> cards;
    if (!m_main)
        return cards;
    // It is the parent's visibility that counts, so a card hidden only because it is scrolled away
    // is still listed. inherits() compares class names as text and needs the namespace.
    for (QWidget *w : m_main->findChildren<QWidget *>())
        if (w->inherits("tovrel::DeviceCard") && w->parentWidget() && w->parentWidget()->isVisible())
            cards.append(w);
    return cards;
}

// Appends the old scroll positions to `scrolled`, which the caller later hands to scrollBack(). A
// card already visible causes no movement and adds no entry.
void AppWalk::intoView(QWidget *card, QList<std::pair<QPointer<QScrollBar>, int>> &scrolled) {
    if (!card || card->isVisible())
        return;
    // Its row's scroll area first, then the page's.
    for (QWidget *p = card->parentWidget(); p; p = p->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(p); area && area->widget() && area->widget()->isAncestorOf(card)) {
            // Both positions are saved before the area moves; afterwards the old values would be
            // lost.
            for (QScrollBar *bar : {area->horizontalScrollBar(), area->verticalScrollBar()})
                scrolled.append({bar, bar->value()});
            area->ensureWidgetVisible(card, 0, 0);
        }
    // Gives the page a chance to react to the new position and show the card.
    settle();
}

// Runs backwards because one bar can be listed several times. If it was saved at 0 and later at
// 120, it is set to 120 first and ends at 0, where it began.
void AppWalk::scrollBack(const QList<std::pair<QPointer<QScrollBar>, int>> &scrolled) {
    for (auto it = scrolled.crbegin(); it != scrolled.crend(); ++it)
        if (it->first)
            it->first->setValue(it->second);
    settle();
}

void AppWalk::devices() {
    if (!showSection(QStringLiteral("Devices")))
        return;
    if (!waitFor([this] { return !phoneCards().isEmpty(); })) {
        miss(QStringLiteral("the fleet page shows no phone card"));
    } else {
        const QList<QWidget *> cards = phoneCards();
        // A negative option means all phones; otherwise it is an upper limit. With 6 cards, 2
        // gives 2 and 10 gives 6.
        const int n = m_options.phones < 0 ? int(cards.size()) : qMin(int(cards.size()), m_options.phones);
        QList<std::pair<QPointer<QScrollBar>, int>> scrolled;
        for (int i = 0; i < n; ++i) {
            // The cards are looked up again for each phone, since the page may have rebuilt them
            // in the meantime. value() gives null when there are now fewer.
            QPointer<QWidget> card = phoneCards().value(i);
            intoView(card, scrolled);
            if (card)
                detailSheet(card, QStringLiteral("devices.phone-") + QString::number(i + 1));
        }
        scrollBack(scrolled);
    }
    // These two do not depend on the cards and run even when none was found.
    enrolment();
    roamMap();
}

// Goes through a card's context menu to its detail sheet, then through the sheet's tabs and the
// actions that ask first. Each step needs the one before it, so a failure there ends this card
// only.
void AppWalk::detailSheet(QWidget *card, const QString &name) {
    auto *menu = qobject_cast<QMenu *>(contextMenuOpening(card));
    if (!menu) {
        miss(name + QStringLiteral(": a right click on the card showed no menu"));
        return;
    }
    visit(menu, name + QStringLiteral(".menu"));
    // Taken while the menu is still open, so the menu does not count as new when the sheet is
    // looked for.
    const QSet<QWidget *> before = shownTopLevels();
    if (!chooseFromMenu(menu, QStringLiteral("Inspect"))) {
        miss(name + QStringLiteral(": the card's menu has no Inspect entry"));
        dismiss(menu);
        return;
    }
    QPointer<QWidget> sheet;
    waitFor([&] {
        // A new popup is not the sheet: it resets the result to null and the wait goes on.
        QWidget *w = newTopLevel(before);
        sheet = w && !isPopup(w) ? w : nullptr;
        return sheet != nullptr;
    });
    if (!sheet) {
        miss(name + QStringLiteral(": the detail sheet did not open"));
        return;
    }
    const QString at = name + QStringLiteral(".detail-sheet");
    visit(sheet, at);
    // Guarded, because switching tabs can replace the sheet's contents while the list is being
    // worked through.
    QList<QPointer<QAbstractButton>> tabs;
    for (QAbstractButton *b : shownUnder<QAbstractButton>(sheet))
        if (b->objectName() == QLatin1String("tab"))
            tabs.append(b);
    for (const QPointer<QAbstractButton> &tab : std::as_const(tabs)) {
        if (!sheet || !tab)
            continue;
        click(tab);
        visit(sheet, at + QLatin1Char('.') + slug(tab->text()));
        openContext(sheet, at + QLatin1Char('.') + slug(tab->text()));
    }
    // The actions that ask first; Developer Mode answers in a box of its own.
    for (const char *label : {"Reboot", "Restart WDA", "Remove", "Dev Mode"}) {
        // Looked up by label each time round, so a sheet that rebuilt itself after the last box
        // causes no trouble.
        QAbstractButton *b = button(sheet, QString::fromLatin1(label));
        if (!b) {
            miss(at + QStringLiteral(": no button ") + QString::fromLatin1(label));
            continue;
        }
        QWidget *box = clickOpening(b);
        if (!box) {
            miss(at + QStringLiteral(": ") + QString::fromLatin1(label) + QStringLiteral(" opened nothing"));
            continue;
        }
        visit(box, at + QLatin1Char('.') + slug(QString::fromLatin1(label)));
        // Closes the question before the next action is tried. Where the box offers a way to
        // decline, dismiss() prefers it to OK.
        dismiss(box);
    }
    dismiss(sheet);
}

void AppWalk::openContext(QWidget *window, const QString &name) {
    QAbstractButton *header = button(window, QStringLiteral("Agent context, collapsed"));
    // Not a miss: a tab or drawer without a collapsed context card is simply passed over.
    if (!header)
        return;
    QPointer<QAbstractButton> guard(header);
    click(header);
    // The card reads the phone's context first; its summary says "…" until
    // then.
    waitFor([&] { return !guard || guard->accessibleDescription() != QStringLiteral("\u2026"); });
    // Visited even if the summary never arrived, as the result of the wait is not checked.
    visit(window, name + QStringLiteral(".context"));
    // Folds the card again, so that the next tab or drawer can find it under its "collapsed" name.
    if (guard)
        click(guard);
    settle();
}

void AppWalk::enrolment() {
    // A missing button and a button that opens nothing both come out as null and share one
    // message.
    QPointer<QWidget> sheet = clickOpening(button(m_main, QStringLiteral("Add device")));
    if (!sheet) {
        miss(QStringLiteral("devices.enrol: Add device opened nothing"));
        return;
    }
    visit(sheet, QStringLiteral("devices.enrol"));
    // The wait also ends when the sheet disappears, which is why the sheet is tested once more
    // after it. Since button() skips disabled buttons, this waits until enrolling is possible.
    if (waitFor([&] { return !sheet || button(sheet, QStringLiteral("Enroll…")); }) && sheet) {
        click(button(sheet, QStringLiteral("Enroll…")));
        visit(sheet, QStringLiteral("devices.enrol.form"));
    } else {
        miss(QStringLiteral("devices.enrol: no phone to enrol was detected"));
    }
    // Tried whether or not a phone was detected, as long as the sheet is still there.
    if (QWidget *wda = sheet ? clickOpening(button(sheet, QStringLiteral("WDA Setup…"))) : nullptr) {
        visit(wda, QStringLiteral("devices.enrol.wda-setup"));
        // The control script fails with a traceback (WalkedApp's python3):
        // the sheet shows what it printed, whole.
        if (QAbstractButton *check = button(wda, QStringLiteral("Check this Mac"))) {
            click(check);
            if (waitFor([&] { return wda->findChild<QWidget *>(QStringLiteral("rawText")) != nullptr; })) {
                visit(wda, QStringLiteral("devices.enrol.wda-setup.raw"));
                // The raw output is visited first from the top, then looked for as a whole and
                // visited again at its end.
                expectWhole(wda, QStringLiteral("devices.enrol.wda-setup.raw"), LongReads::traceback());
            } else {
                miss(QStringLiteral("devices.enrol.wda-setup: Check this Mac showed no raw output"));
            }
        } else {
            miss(QStringLiteral("devices.enrol.wda-setup: no Check this Mac button"));
        }
        // The setup window was opened from the sheet, so it is closed first and the sheet after
        // it.
        dismiss(wda);
    } else {
        miss(QStringLiteral("devices.enrol: WDA Setup… opened nothing"));
    }
    dismiss(sheet);
}

void AppWalk::roamMap() {
    QAbstractButton *toggle = button(m_main, QStringLiteral("Roam Map"));
    if (!toggle) {
        miss(QStringLiteral("devices.roam-map: no Roam Map button"));
        return;
    }
    click(toggle);
    if (waitFor([this] { return !shownUnder(m_main, "tovrel::FleetRoamMapView").isEmpty(); }))
        visit(m_main, QStringLiteral("devices.roam-map"));
    else
        miss(QStringLiteral("devices.roam-map: the map did not show"));
    // Back to the grid, because phoneCards() only lists cards in visible rows and phoneWindows()
    // needs them next.
    if (QAbstractButton *back = button(m_main, QStringLiteral("Phone Grid")))
        click(back);
    settle();
}

// A second round over the same cards: devices() opens their menus and sheets, this one their
// windows with a plain click. Both apply the same limit and restore the scroll position at the
// end.
void AppWalk::phoneWindows() {
    if (!showSection(QStringLiteral("Devices")))
        return;
    if (!waitFor([this] { return !phoneCards().isEmpty(); })) {
        miss(QStringLiteral("phone windows: the fleet page shows no phone card"));
        return;
    }
    const int count = int(phoneCards().size());
    const int n = m_options.phones < 0 ? count : qMin(count, m_options.phones);
    QList<std::pair<QPointer<QScrollBar>, int>> scrolled;
    for (int i = 0; i < n; ++i) {
        QWidget *card = phoneCards().value(i);
        intoView(card, scrolled);
        if (card)
            phoneWindow(card, QStringLiteral("phone-") + QString::number(i + 1));
    }
    scrollBack(scrolled);
}

// Visits the window at rest, hovered, with each drawer open and with its roam popover, then closes
// it.
void AppWalk::phoneWindow(QWidget *card, const QString &name) {
    QPointer<QWidget> window = clickOpening(card);
    if (!window) {
        miss(name + QStringLiteral(": a click on the card opened no window"));
        return;
    }
    visit(window, name);
    // The pointer over the phone's screen shows the hover hint over its
    // picture.
    if (QWidget *area = window->findChild<QWidget *>(QStringLiteral("screenArea")); area && area->isVisible()) {
        // The pointer is not moved; enter and leave events are sent instead. The leave event takes
        // the hint away again so that it does not show in the drawer states that follow.
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(area, &enter);
        visit(window, name + QStringLiteral(".hover"));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(area, &leave);
        settle();
    }
    // Opening a drawer replaces the one before with its buttons: take the
    // switcher's buttons first and step through them guarded.
    QList<QPointer<QAbstractButton>> drawers;
    for (QAbstractButton *b : shownUnder<QAbstractButton>(window))
        if (b->objectName() == QLatin1String("drawer"))
            drawers.append(b);
    for (const QPointer<QAbstractButton> &drawer : std::as_const(drawers)) {
        if (!window || !drawer)
            continue;
        click(drawer);
        visit(window, name + QLatin1Char('.') + slug(drawer->text()));
        openContext(window, name + QLatin1Char('.') + slug(drawer->text()));
    }
    // Found by class, as the button is not looked up by its label. No button and no popover are
    // reported as different misses.
    const QList<QAbstractButton *> gps = shownUnder<QAbstractButton>(window, "tovrel::PhoneRoamPopoverButton");
    if (gps.isEmpty()) {
        miss(name + QStringLiteral(": no roam button"));
    } else if (QWidget *popover = clickOpening(gps.first())) {
        visit(popover, name + QStringLiteral(".roam-popover"));
        dismiss(popover);
    } else {
        miss(name + QStringLiteral(": the roam button opened nothing"));
    }
    dismiss(window);
}

void AppWalk::wall() {
    // If the main window is not a QMainWindow there is no menu bar, the search below finds nothing
    // and the missing View menu is reported.
    auto *main = qobject_cast<QMainWindow *>(m_main.data());
    QMenuBar *bar = main ? main->menuBar() : nullptr;
    QAction *view = nullptr;
    for (QAction *a : bar ? bar->actions() : QList<QAction *>{})
        if (plain(a->text()) == QLatin1String("View"))
            view = a;
    if (!view) {
        miss(QStringLiteral("wall: the main window has no View menu"));
        return;
    }
    const QSet<QWidget *> before = shownTopLevels();
    // Clicks the bar at the place of the View title, so the menu opens the way it does for an
    // operator.
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(view).center());
    QMenu *menu = nullptr;
    waitFor([&] { return (menu = qobject_cast<QMenu *>(newTopLevel(before))) != nullptr; });
    if (!menu) {
        miss(QStringLiteral("wall: the View menu did not open"));
        return;
    }
    visit(menu, QStringLiteral("menu.view"));
    // A second snapshot, now including the menu, so that only the wall window counts as new.
    const QSet<QWidget *> withMenu = shownTopLevels();
    if (!chooseFromMenu(menu, QStringLiteral("Wall Mode"))) {
        miss(QStringLiteral("wall: the View menu has no Wall Mode"));
        dismiss(menu);
        return;
    }
    QWidget *wall = nullptr;
    waitFor([&] {
        wall = newTopLevel(withMenu);
        return wall && !isPopup(wall);
    });
    // After a timeout the variable can still hold a popup, so the type is checked again and not
    // only for null.
    if (!wall || isPopup(wall)) {
        miss(QStringLiteral("wall: Wall Mode opened no window"));
        return;
    }
    visit(wall, QStringLiteral("wall"));
    dismiss(wall);
}

void AppWalk::agent() {
    if (!showSection(QStringLiteral("Chat")))
        return;
    QWidget *threads = m_main->findChild<QWidget *>(QStringLiteral("threadSidebar"));
    int i = 0;
    for (QAbstractButton *row : shownUnder<QAbstractButton>(threads)) {
        // Only buttons whose meta class is exactly QAbstractButton pass. That is what a subclass
        // without Q_OBJECT reports, while ordinary push and tool buttons have their own. Buttons
        // without an accessible name are skipped as well.
        if (row->accessibleName().isEmpty() || row->metaObject() != &QAbstractButton::staticMetaObject)
            continue;
        click(row);
        visit(m_main, QStringLiteral("agent.thread-") + QString::number(++i));
    }
    if (QWidget *menu = clickOpening(button(m_main, QStringLiteral("AI model")))) {
        visit(menu, QStringLiteral("agent.model-menu"));
        dismiss(menu);
    } else {
        miss(QStringLiteral("agent: the AI model menu did not open"));
    }

    QAbstractButton *toggle = nullptr;
    // Recognised by a label inside the button, since button() does not look at child labels.
    for (QAbstractButton *b : shownUnder<QAbstractButton>(m_main))
        if (hasLabel(b, QStringLiteral("Saved Tasks")))
            toggle = b;
    if (toggle) {
        click(toggle);
        if (waitFor([this] { return !shownUnder(m_main, "tovrel::TaskCard").isEmpty(); })) {
            visit(m_main, QStringLiteral("agent.library"));
            QWidget *card = shownUnder(m_main, "tovrel::TaskCard").first();
            if (QWidget *popover = clickOpening(button(card, QStringLiteral("Schedule")))) {
                visit(popover, QStringLiteral("agent.schedule-popover"));
                dismiss(popover);
            } else {
                miss(QStringLiteral("agent: Schedule opened nothing"));
            }
        } else {
            // The page is visited even without a task, so its empty state is still seen, and the
            // lack is reported as well.
            visit(m_main, QStringLiteral("agent.library"));
            miss(QStringLiteral("agent: the library shows no saved task"));
        }
    } else {
        miss(QStringLiteral("agent: no saved-task library toggle"));
    }

    // Saving asks for a prompt first.
    QWidget *prompt = nullptr;
    for (QWidget *w : shownUnder(m_main))
        if (w->accessibleName() == QLatin1String("Prompt"))
            prompt = w;
    if (prompt) {
        // The click gives the field the keyboard focus before text is typed into it.
        click(prompt);
        QTest::keyClicks(prompt, QStringLiteral("Open the feed"));
    }
    if (QWidget *sheet = clickOpening(button(m_main, QStringLiteral("Save")))) {
        visit(sheet, QStringLiteral("agent.save-task"));
        dismiss(sheet);
    } else {
        miss(QStringLiteral("agent: Save opened no sheet"));
    }
}

void AppWalk::history() {
    if (showSection(QStringLiteral("Activity"))) {
        QWidget *picker = nullptr;
        for (QWidget *w : shownUnder(m_main))
            if (w->accessibleName() == QLatin1String("Filter activity"))
                picker = w;
        // "All" comes last, which leaves the list unfiltered for the search that follows.
        for (const char *filter : {"Running", "Failed", "Passed", "All"}) {
            if (QAbstractButton *b = button(picker, QString::fromLatin1(filter))) {
                click(b);
                visit(m_main, QStringLiteral("activity.") + slug(QString::fromLatin1(filter)));
            } else {
                miss(QStringLiteral("activity: no filter ") + QString::fromLatin1(filter));
            }
        }
        QAbstractItemView *list = nullptr;
        for (QAbstractItemView *v : m_main->findChildren<QAbstractItemView *>())
            if (v->accessibleName() == QLatin1String("Jobs"))
                list = v;
        // A run still going has no sheet: the finished ones are under Failed
        // and Passed.
        auto rows = [list] { return list && list->isVisible() && list->model() ? list->model()->rowCount() : 0; };
        // Failed is tried before Passed and the loop stops at the first filter with rows, so the
        // filter that found a run stays active while it is opened.
        for (const char *filter : {"Failed", "Passed"}) {
            if (QAbstractButton *b = button(picker, QString::fromLatin1(filter)))
                click(b);
            settle();
            if (rows() > 0)
                break;
        }
        if (rows() > 0) {
            const QSet<QWidget *> before = shownTopLevels();
            // Scrolling to the first row comes before asking for its rectangle, because
            // visualRect() is only usable for an item inside the view.
            const QModelIndex first = list->model()->index(0, 0);
            list->scrollTo(first);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(first).center());
            QWidget *sheet = nullptr;
            waitFor([&] { return (sheet = newTopLevel(before)) != nullptr; });
            if (sheet) {
                // The run's record comes from the farm: the sheet shows it
                // once its loading bar is gone.
                QPointer<QWidget> guard(sheet);
                (void)waitFor([&guard] {
                    // A sheet that closed by itself ends the wait, so its children are not
                    // searched after it is gone.
                    if (!guard)
                        return true;
                    for (QWidget *w : guard->findChildren<QWidget *>())
                        if (w->isVisible() && w->accessibleName() == QLatin1String("Loading"))
                            return false;
                    return true;
                });
                visit(sheet, QStringLiteral("activity.run"));
                expectWhole(sheet, QStringLiteral("activity.run"), LongReads::runError());
                dismiss(sheet);
            } else {
                miss(QStringLiteral("activity: a click on a run opened no sheet"));
            }
        } else {
            miss(QStringLiteral("activity: no finished run to open"));
        }
        // The filter was left on Failed or Passed above and is set back here.
        if (QAbstractButton *all = button(picker, QStringLiteral("All")))
            click(all);
    }
    for (const char *section : {"Alerts", "Logs"}) {
        if (!showSection(QString::fromLatin1(section)))
            continue;
        // The farm's lines arrive with the page's first fetch: the page is
        // visited with them, within a bound.
        if (QLatin1String(section) == QLatin1String("Logs"))
            (void)QTest::qWaitFor(
                [this] {
                    // Rows in any list on the page are enough. The wait lasts a quarter of the
                    // timeout, and the page is visited whether or not lines arrived.
                    for (QAbstractItemView *v : shownUnder<QAbstractItemView>(m_main))
                        if (v->model() && v->model()->rowCount() > 0)
                            return true;
                    return false;
                },
                m_options.timeoutMs / 4);
        visit(m_main, slug(QString::fromLatin1(section)));
    }
}

void AppWalk::publishing() {
    if (showSection(QStringLiteral("Tasks"))) {
        if (waitFor([this] { return m_main->findChild<QWidget *>(QStringLiteral("taskRow")); })) {
            visit(m_main, QStringLiteral("tasks"));
            QWidget *row = nullptr;
            // Keeps the first row and ignores the rest. With no row it stays null, and
            // contextMenuOpening() turns that into the miss below.
            for (QWidget *w : shownUnder(m_main, "tovrel::JobRowView"))
                row = row ? row : w;
            if (QWidget *menu = contextMenuOpening(row)) {
                visit(menu, QStringLiteral("tasks.row-menu"));
                dismiss(menu);
            } else {
                miss(QStringLiteral("tasks: a right click on a row showed no menu"));
            }
        } else {
            visit(m_main, QStringLiteral("tasks"));
            miss(QStringLiteral("tasks: no task row"));
        }
        // Belongs to the page and not to a row, so it is tried even when the list is empty.
        if (QWidget *sheet = clickOpening(button(m_main, QStringLiteral("New task")))) {
            visit(sheet, QStringLiteral("tasks.compose"));
            dismiss(sheet);
        } else {
            miss(QStringLiteral("tasks: New task opened no sheet"));
        }
    }
    if (showSection(QStringLiteral("Approvals"))) {
        if (!waitFor([this] { return m_main->findChild<QWidget *>(QStringLiteral("ApprovalRow")); }))
            miss(QStringLiteral("approvals: no post waits for approval"));
        visit(m_main, QStringLiteral("approvals"));
        // The long caption is only expected when the options ask for it; otherwise its absence is
        // no failure.
        if (m_options.longCaption)
            expectWhole(m_main, QStringLiteral("approvals"), LongReads::caption());
    }
}

void AppWalk::remote() {
    if (!showSection(QStringLiteral("Remote")))
        return;
    // The page reads the organisations and their Macs as it shows.
    if (!waitFor([this] {
            // The list is looked up again at each check, as it may not exist yet when the page
            // first shows. It counts as filled once it shows a label.
            QWidget *list = m_main->findChild<QWidget *>(QStringLiteral("RemoteList"));
            return list && !shownUnder<QLabel>(list).isEmpty();
        }))
        miss(QStringLiteral("remote: the page lists no organisation"));
    visit(m_main, QStringLiteral("remote"));
    const QList<QWidget *> rows = shownUnder(m_main);
    // Only the first phone row is opened. The loop ends right after the click, so the remaining
    // pointers are not used once the page may have rebuilt its rows.
    for (QWidget *w : rows) {
        if (w->objectName() != QLatin1String("RemotePhoneRow"))
            continue;
        click(w);
        visit(m_main, QStringLiteral("remote.phone"));
        break;
    }
}

void AppWalk::settings() {
    if (!showSection(QStringLiteral("Settings")))
        return;
    // Found by object name and not by its visible label.
    if (QWidget *wizard = clickOpening(button(m_main, QStringLiteral("openSetupWizard")))) {
        // Signed in, it reads the user's organisations as it opens: the
        // owner's row has a button to register this machine.
        if (!waitFor([&] { return wizard->findChild<QWidget *>(QStringLiteral("register")) != nullptr; }))
            miss(QStringLiteral("settings: the setup wizard shows no organisation"));
        visit(wizard, QStringLiteral("settings.setup-wizard"));
        // Its organisations, scrolled into view as an operator would.
        if (QWidget *reg = wizard->findChild<QWidget *>(QStringLiteral("register"))) {
            // Moves each scroll area around the button, leaving a vertical margin of 200 pixels so
            // that what surrounds it is in view too.
            for (QWidget *p = reg->parentWidget(); p; p = p->parentWidget())
                if (auto *area = qobject_cast<QScrollArea *>(p); area && area->widget() && area->widget()->isAncestorOf(reg))
                    area->ensureWidgetVisible(reg, 0, 200);
            // A second visit to the same window under its own name, because the first shows the
            // wizard as it opened, before any scrolling.
            visit(wizard, QStringLiteral("settings.setup-wizard.organisations"));
        }
        dismiss(wizard);
    } else {
        miss(QStringLiteral("settings: Set up this Mac… opened nothing"));
    }
}

} // namespace tovrel::test

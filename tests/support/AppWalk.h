#pragma once

#include "support/Patience.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <utility>

class QAbstractButton;
class QScrollBar;
class QMenu;

namespace tovrel::test {

// Walks a running application the way an operator would: clicks every
// sidebar section and, from there, the real buttons, cards, rows and menus
// that open a sheet, a dialog, a confirmation, a popover or a window, and
// hands each state that comes on screen to a visitor. Confirmations are left
// with Cancel, sheets with their own Done or Cancel (or Escape), windows are
// closed: the walk changes nothing on the farm or the portal.
//
// The visitor gets the top-level widget of the state (the main window, a
// sheet, a message box, a menu, a popover, a phone window, the wall) and a
// name of the state fit for a file name ("devices.detail-sheet.reboot").
// Before each visit the window is given the size Options::size says and its
// layouts are settled.
//
// Start it with a shown, signed-in main window (WalkedApp does that). A step
// that cannot be taken (no phone card to click, a sheet that did not open) is
// written down in missed() and the walk goes on.
class AppWalk {
public:
    using Visitor = std::function<void(QWidget *window, const QString &name)>;
    // The size a window gets before it is visited; an invalid size leaves it
    // as it is. Menus and popovers keep their own size whatever this says.
    using Sizer = std::function<QSize(QWidget *window)>;

    struct Options {
        Sizer size = mainWindowAt(QSize(1280, 820));
        // How many phones get their window (with each drawer and the roam
        // popover) and their detail sheet visited, in fleet order; a negative
        // number visits every phone.
        int phones = 1;
        // How long a step waits for what a click should bring on screen.
        int timeoutMs = kPatienceMs;
        // The portal serves a post waiting for a decision under a caption of
        // 41 lines (LongReads; --long-names and --hostile): Approvals must
        // show it whole.
        bool longCaption = false;
    };

    // The main window at `size`, every other window as it opened.
    static Sizer mainWindowAt(QSize size);
    // Every window at `size` (a fixed-size sheet stays as it is).
    static Sizer everyWindowAt(QSize size);
    // Every window at its minimum size: the one it sets, else its layout's.
    static Sizer minimumSizes();

    AppWalk(QWidget *mainWindow, Visitor visitor, Options options);
    AppWalk(QWidget *mainWindow, Visitor visitor) : AppWalk(mainWindow, std::move(visitor), Options{}) {}

    // Every part below, in this order.
    void run();

    // Each sidebar section as it first shows ("section.devices", ...).
    void sections();
    // The fleet page: a card's actions menu, the detail sheet with each tab,
    // confirmation and the Developer Mode answer; the enrolment sheet with
    // its form and the WDA setup sheet; the fleet roam map.
    void devices();
    // A phone window for each walked phone: each drawer and the roam popover.
    void phoneWindows();
    // The wall, opened from the View menu.
    void wall();
    // The agent page: its threads, the AI model menu, the saved-task library
    // with a task's schedule popover, and the save-task sheet.
    void agent();
    // Activity with each filter and a run's sheet, Alerts and Logs.
    void history();
    // Tasks with a row's menu and the compose sheet, and Approvals.
    void publishing();
    // The Remote page and a remote phone when there is one.
    void remote();
    // Settings and the setup wizard.
    void settings();

    const QStringList &visited() const { return m_visited; }
    const QStringList &missed() const { return m_missed; }
    // Texts read in order to act (a run's error, the WebDriverAgent sheet's
    // raw output, a caption to approve: LongReads) that a state showed cut
    // or not at all; each under the state it was looked for in.
    const QStringList &notWhole() const { return m_notWhole; }

    // ---- the pieces the walk is made of, for a test's own steps ----

    // Brings `window` to its size, settles its layouts and calls the visitor.
    void visit(QWidget *window, const QString &name);
    // Writes down a step that could not be taken.
    void miss(const QString &what);
    // Selects a section by clicking its sidebar row; false when there is none.
    bool showSection(const QString &title);
    // A visible, enabled button under `root` whose text (without its
    // shortcut mark), accessible name, object name or tooltip is `label`.
    static QAbstractButton *button(QWidget *root, const QString &label);
    // Clicks a widget in its middle (scrolled into view first).
    static void click(QWidget *widget);
    // Clicks `widget` and returns the visible top-level widget the click
    // brought up (a sheet, a box, a menu, a window), or none within the
    // timeout. A box run in a local event loop is handled too: `whileOpen`
    // is called with it inside that loop and must close it.
    QWidget *clickOpening(QWidget *widget, const std::function<void(QWidget *opened)> &whileOpen = {});
    // The same for a right click (a context menu event, as a desktop sends one).
    QWidget *contextMenuOpening(QWidget *widget);
    // Clicks the menu's entry whose text starts with `text`; false if none.
    bool chooseFromMenu(QMenu *menu, const QString &text);
    // Leaves a sheet, box, popover or window as an operator would: Cancel,
    // Done, Close or OK, else Escape, else closing it; waits until it is gone.
    void dismiss(QWidget *window);
    // Waits for `condition` for up to the walk's timeout.
    bool waitFor(const std::function<bool()> &condition) const;
    // Lets posted layout and paint work run.
    static void settle();

    QWidget *mainWindow() const { return m_main; }

    // The visible widgets under `root` (of class `className` when given).
    template <typename T = QWidget>
    static QList<T *> shownUnder(QWidget *root, const char *className = nullptr) {
        QList<T *> out;
        if (!root)
            return out;
        for (T *w : root->findChildren<T *>())
            if (w->isVisible() && (!className || w->inherits(className)))
                out.append(w);
        return out;
    }
    // The top-level widgets on screen now.
    static QSet<QWidget *> shownTopLevels();
    // A top-level widget on screen that is not in `before` (a tooltip is
    // not one); none when there is none.
    static QWidget *newTopLevel(const QSet<QWidget *> &before);
    // A menu or another popup, which keeps its own size and closes on Escape.
    static bool isPopup(QWidget *w);

private:
    QList<QWidget *> phoneCards() const;
    // Scrolls a card its row does not show into view, noting the scroll
    // bars' values before; scrollBack() puts them back.
    static void intoView(QWidget *card, QList<std::pair<QPointer<QScrollBar>, int>> &scrolled);
    static void scrollBack(const QList<std::pair<QPointer<QScrollBar>, int>> &scrolled);
    void detailSheet(QWidget *card, const QString &name);
    // Opens a collapsed agent context card in `window`, if one shows, visits
    // it open as `name` + ".context" and collapses it again.
    void openContext(QWidget *window, const QString &name);
    void enrolment();
    // Looks in `window` for a WholeText showing `text` to its last line: when
    // there is one, its view is scrolled to that line and the state visited
    // again as `name` + ".end"; else the text is written down as not whole.
    void expectWhole(QWidget *window, const QString &name, const QString &text);
    void roamMap();
    void phoneWindow(QWidget *card, const QString &name);

    QPointer<QWidget> m_main;
    Visitor m_visitor;
    Options m_options;
    QStringList m_visited;
    QStringList m_missed;
    QStringList m_notWhole;
};

} // namespace tovrel::test

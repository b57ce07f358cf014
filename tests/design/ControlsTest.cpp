/*
 * Checks the design controls at two levels: the look functions are called directly and their
 * colours, opacity and scale compared with expected values, while real widgets are laid out,
 * shown, clicked or grabbed as images and then measured. Slots ending in _data fill a table, and
 * the slot they are named after runs once for each row. Widgets that depend on exposure or focus
 * are waited for before anything is read from them. Tests that step the live dot's ring through
 * time give the dot a ManualClock before showing it and advance that by hand, so the ring's
 * progress does not hang on the speed of the machine.
 */
#include "design/ButtonLook.h"
#include "design/ButtonStyles.h"
#include "design/Chrome.h"
#include "design/FieldChrome.h"
#include "design/Hairline.h"
#include "core/Clock.h"
#include "design/LiveDot.h"
#include "design/Motion.h"
#include "design/SectionLabel.h"
#include "design/SegmentedPicker.h"
#include "design/Surface.h"
#include "design/SwitchToggle.h"
#include "design/Theme.h"
#include "design/Wordmark.h"
#include "platform/DesktopAnimations.h"
#include "support/Patience.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace tovrel;

namespace {

// Black with alpha 0. sameColour matches it to every other colour with alpha 0, so a look may
// leave a fill or an edge unpainted in whatever hue it likes.
const QColor kClear = Qt::transparent;

// Lets a table row name a base colour and an opacity, as in steel at 0.75, and leaves the mixing
// to Theme::faded.
QColor at(const QColor &c, qreal opacity)
{
    return Theme::faded(c, opacity);
}

// Compares in 8-bit channels and allows a difference of 1 in each, which absorbs rounding: an
// opacity of 0.35 is 89.25 out of 255, so 89 and 90 both pass for it.
bool sameColour(const QColor &a, const QColor &b)
{
    // Nothing is seen of a colour with alpha 0, so its red, green and blue must not decide. If
    // just one of the two has alpha 0, the channel comparison below still applies.
    if (a.alpha() == 0 && b.alpha() == 0)
        return true;
    return qAbs(a.red() - b.red()) <= 1 && qAbs(a.green() - b.green()) <= 1 && qAbs(a.blue() - b.blue()) <= 1
        && qAbs(a.alpha() - b.alpha()) <= 1;
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    // Does not own the widget. Counting starts here, so earlier paints must have been delivered
    // before the counter is made, or they would be counted too.
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        // False passes the event on, so the widget still paints as it would without the counter.
        return false;
    }
};

} // namespace

// Widgets stand on the stack or belong to a parent that does, so they go when their slot returns.
// Process-wide state, such as the registered fonts and Motion::shared(), lives on into the next
// slot.
class ControlsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this once before the first test, so the fonts are registered before any test
    // measures text or letter spacing.
    void initTestCase()
    {
        Theme::registerBundledFonts();
    }

    // Five input flags, then the five parts of the look expected for them. The values in a row
    // must follow the order and the types of the columns, which Qt Test checks at run time and not
    // when compiling.
    void pillLook_data()
    {
        QTest::addColumn<bool>("prominent");
        QTest::addColumn<bool>("destructive");
        QTest::addColumn<bool>("hovering");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("edge");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<qreal>("opacity");
        QTest::addColumn<qreal>("scale");
        QTest::newRow("quiet at rest") << false << false << false << false << true
                                       << kClear << Theme::line << Theme::bone << 1.0 << 1.0;
        QTest::newRow("quiet hovered") << false << false << true << false << true
                                       << at(Theme::steel, 0.75) << Theme::fieldEdge << Theme::bone << 1.0 << 1.0;
        // Pressed wins over hovered: the fill goes from steel at 0.75 to full steel and the pill
        // shrinks to 0.97, while the edge stays as it is under the pointer.
        QTest::newRow("quiet pressed") << false << false << true << true << true
                                       << Theme::steel << Theme::fieldEdge << Theme::bone << 1.0 << 0.97;
        // Hovering is set but enabled is not: fill and edge are those of the row at rest, and the
        // opacity of 0.4 is the one difference.
        QTest::newRow("disabled quiet under the pointer never looks hot")
            << false << false << true << false << false << kClear << Theme::line << Theme::bone << 0.4 << 1.0;
        QTest::newRow("prominent at rest") << true << false << false << false << true
                                           << Theme::signal << kClear << Theme::ink << 1.0 << 1.0;
        // The fill is the same as when hovered, so the scale alone tells a pressed prominent pill
        // from a hovered one.
        QTest::newRow("prominent pressed") << true << false << false << true << true
                                           << Theme::signalHover << kClear << Theme::ink << 1.0 << 0.97;
        QTest::newRow("prominent hovered") << true << false << true << false << true
                                           << Theme::signalHover << kClear << Theme::ink << 1.0 << 1.0;
        // With both roles set the row equals the prominent one at rest, with no danger colour in
        // it.
        QTest::newRow("prominent ignores the destructive role") << true << true << false << false << true
                                                                << Theme::signal << kClear << Theme::ink << 1.0 << 1.0;
        QTest::newRow("destructive at rest") << false << true << false << false << true
                                             << kClear << at(Theme::dangerInk, 0.35) << Theme::dangerInk << 1.0 << 1.0;
        QTest::newRow("destructive hovered") << false << true << true << false << true << at(Theme::dangerBg, 0.7)
                                             << at(Theme::dangerInk, 0.6) << Theme::dangerInk << 1.0 << 1.0;
        // Fill and edge follow different flags: pressing gives the full dangerBg, but without the
        // pointer over it the edge keeps its resting 0.35 and does not rise to 0.6.
        QTest::newRow("destructive pressed, not hovered") << false << true << false << true << true << Theme::dangerBg
                                                          << at(Theme::dangerInk, 0.35) << Theme::dangerInk << 1.0
                                                          << 0.97;
    }
    void pillLook()
    {
        QFETCH(bool, prominent);
        QFETCH(bool, destructive);
        QFETCH(bool, hovering);
        QFETCH(bool, pressed);
        QFETCH(bool, enabled);
        QFETCH(QColor, fill);
        QFETCH(QColor, edge);
        QFETCH(QColor, text);
        QFETCH(qreal, opacity);
        QFETCH(qreal, scale);
        const ButtonLook::Look look = ButtonLook::pill(prominent, destructive, hovering, pressed, enabled);
        // Fill and edge may be transparent or faded, so they go through sameColour, while the text
        // colour must match exactly. A failure prints the colour with its alpha, which a plain
        // name() would leave out.
        QVERIFY2(sameColour(look.fill, fill), qPrintable(look.fill.name(QColor::HexArgb)));
        QVERIFY2(sameColour(look.edge, edge), qPrintable(look.edge.name(QColor::HexArgb)));
        QCOMPARE(look.text, text);
        QCOMPARE(look.opacity, opacity);
        QCOMPARE(look.scale, scale);
    }

    // The arguments are hovering, pressed and enabled, in that order. Hovering lightens the symbol
    // from ash to bone and lays steel at 0.7 under it; pressing alone gives full steel.
    void iconButtonLook()
    {
        using ButtonLook::iconButton;
        QCOMPARE(iconButton(false, false, true).text, Theme::ash);
        QVERIFY(sameColour(iconButton(false, false, true).fill, kClear));
        QCOMPARE(iconButton(true, false, true).text, Theme::bone);
        QVERIFY(sameColour(iconButton(true, false, true).fill, at(Theme::steel, 0.7)));
        QVERIFY(sameColour(iconButton(false, true, true).fill, Theme::steel));
        // Disabled: never hot, drawn at 0.35.
        QCOMPARE(iconButton(true, false, false).text, Theme::ash);
        // The hovering flag is still true in this call, so the opacity and the ash text come from
        // the missing enabled flag.
        QCOMPARE(iconButton(true, false, false).opacity, 0.35);
    }

    // The control size travels through the table as an int and is cast back in the test. The
    // padding is for one side, so it counts twice in the size hint.
    void pillSizeFollowsControlSize_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("fontSize");
        QTest::addColumn<int>("padH");
        QTest::addColumn<int>("padV");
        QTest::newRow("mini") << int(ControlSize::Mini) << 10 << 8 << 2;
        QTest::newRow("small") << int(ControlSize::Small) << 11 << 11 << 4;
        QTest::newRow("regular") << int(ControlSize::Regular) << 12 << 14 << 5;
        QTest::newRow("large") << int(ControlSize::Large) << 14 << 22 << 10;
        // Same numbers as large: the pill stops growing there.
        QTest::newRow("extra large") << int(ControlSize::ExtraLarge) << 14 << 22 << 10;
    }
    void pillSizeFollowsControlSize()
    {
        QFETCH(int, size);
        QFETCH(int, fontSize);
        QFETCH(int, padH);
        QFETCH(int, padV);
        QWidget window;
        Theme::tovrelChrome(&window);
        Theme::pills(&window);
        auto *layout = new QHBoxLayout(&window);
        auto *button = new QPushButton(QStringLiteral("Refresh now"), &window);
        layout->addWidget(button);
        // The size is set on the tree, after the button exists.
        Theme::setControlSize(&window, ControlSize(size));

        // Measured with a font built from the row, not with the button's own, so a button that
        // kept the font of another size fails the comparison.
        const QFontMetrics fm(Theme::sans(fontSize, QFont::Medium));
        const QSize text = fm.size(Qt::TextSingleLine, button->text());
        // For the regular size the hint is the text plus 28 across and 10 down, twice 14 and twice
        // 5. The window is never shown, so the hint must be right without a first paint.
        QCOMPARE(button->sizeHint(), QSize(text.width() + 2 * padH, text.height() + 2 * padV));
    }

    // Three buttons in one column show three width rules: the full one takes the column's width,
    // the quiet one keeps its size hint and the icon button is a fixed square.
    void pillWidthRule()
    {
        QWidget column;
        Theme::tovrelChrome(&column);
        Theme::pills(&column);
        auto *layout = new QVBoxLayout(&column);
        // Without margins the full button's expected width is simply the column's 300.
        layout->setContentsMargins(0, 0, 0, 0);
        auto *full = new QPushButton(QStringLiteral("Start farm"));
        Theme::signalButtonStyle(full, true);
        auto *quiet = new QPushButton(QStringLiteral("Cancel"));
        // Like the other two, made without a parent; adding it to the layout below is what puts it
        // under the column.
        auto *icon = new QPushButton;
        Theme::iconButtonStyle(icon);
        layout->addWidget(full);
        layout->addWidget(quiet);
        layout->addWidget(icon);
        column.resize(300, 200);
        column.show();
        QVERIFY(QTest::qWaitForWindowExposed(&column, test::kPatienceMs));

        QCOMPARE(full->width(), 300);
        QCOMPARE(quiet->width(), quiet->sizeHint().width());
        QCOMPARE(icon->size(), QSize(28, 28));
        // No style was set on this button itself: it is quiet because it stands in a tree that
        // Theme::pills was called on.
        QCOMPARE(ButtonStyles::kindOf(quiet), ButtonStyles::Kind::Quiet);
        QCOMPARE(ButtonStyles::kindOf(full), ButtonStyles::Kind::Signal);

        // Moved out of the pill tree, a plain button is the platform's again.
        QWidget elsewhere;
        // The new parent has had no Theme::pills call, so the button must lose its kind on the
        // move. From here on it belongs to this widget and is deleted with it.
        quiet->setParent(&elsewhere);
        QCOMPARE(ButtonStyles::kindOf(quiet), ButtonStyles::Kind::None);
    }

    // The Fixed policy makes the size hint both the least and the greatest width for the layout,
    // so a narrow column cannot cut the label short.
    void longQuietPillIsNeverSqueezed()
    {
        QWidget column;
        Theme::tovrelChrome(&column);
        Theme::pills(&column);
        auto *layout = new QVBoxLayout(&column);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *quiet = new QPushButton(QStringLiteral("A quiet pill with a label much longer than its column"));
        layout->addWidget(quiet);
        column.resize(120, 60);
        column.show();
        QVERIFY(QTest::qWaitForWindowExposed(&column, test::kPatienceMs));
        QCOMPARE(quiet->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(quiet->width(), quiet->sizeHint().width());
        // Makes sure the case is a real one: with a label that fitted into 120 the checks above
        // would prove little.
        QVERIFY(quiet->width() > 120);
    }

    void prominentPillPaintsSignal()
    {
        // Theme::pills is not called on this window, so the signal look has to come from the
        // button's own style call.
        QWidget window;
        Theme::tovrelChrome(&window);
        auto *layout = new QHBoxLayout(&window);
        auto *button = new QPushButton(QStringLiteral("Go"));
        Theme::signalButtonStyle(button);
        layout->addWidget(button);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, test::kPatienceMs));
        const QImage image = button->grab().toImage();
        // Left of the label, inside the capsule.
        const QColor c = image.pixelColor(int(image.width() * 0.15 * image.devicePixelRatio()),
                                          image.height() / 2);
        QVERIFY2(sameColour(c, Theme::signal), qPrintable(c.name()));
    }

    // A button that goes while under the pointer hears its last Leave from
    // the widget base's destructor, when it is no longer a button: its hover
    // and press motion lets that one pass. (A motion that read the button
    // then fails the sanitizers' build here.)
    void aButtonGoingUnderThePointerIsLeftAlone()
    {
        QWidget window;
        Theme::tovrelChrome(&window);
        auto *layout = new QHBoxLayout(&window);
        auto *button = new QPushButton(QStringLiteral("Go"));
        layout->addWidget(button);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, test::kPatienceMs));
        QTest::mouseMove(button, button->rect().center());
        // The move must have been delivered first: a button that is not under the pointer would
        // hear no Leave when deleted, and the test would try nothing.
        QTRY_VERIFY_WITH_TIMEOUT(button->underMouse(), test::kPatienceMs);
        // The test passes by getting through this line; there is nothing left to check afterwards.
        delete button;
    }

    void liveDotRing()
    {
        ManualClock clock;
        QWidget row;
        auto *layout = new QHBoxLayout(&row);
        auto *dot = new LiveDot(Theme::phosphor, 6, true, &row);
        // Set before the row is shown, so the ring starts on the manual clock and its progress can
        // be worked out from the advances alone.
        dot->setClock(clock);
        layout->addWidget(dot);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row, test::kPatienceMs));
        // The widget measures just the dot's 6 by 6, though the ring is showing.
        QCOMPARE(dot->size(), QSize(6, 6));
        QVERIFY(dot->ringShown());

        clock.advance(800);
        const qreal mid = dot->ringProgress();
        // A range and not a value: it proves that the ring is well under way and not finished,
        // without tying the test to the exact curve.
        QVERIFY(mid > 0.3 && mid < 1.0);

        // Off screen and back: starts again from the dot's size, no animated return.
        row.hide();
        row.show();
        QVERIFY(dot->ringShown());
        // The clock has not moved since the ring was at mid, so a progress of exactly 0 shows that
        // the pulse was started anew and not resumed.
        QCOMPARE(dot->ringProgress(), 0.0);

        // Reduced motion, pulsing and visibility each stop the ring by themselves. Each is tried
        // with the other two in favour of the ring, which is why pulsing is turned on again before
        // the dot is hidden.
        dot->setReduceMotion(true);
        QVERIFY(!dot->ringShown());
        dot->setReduceMotion(false);
        QVERIFY(dot->ringShown());

        dot->setPulsing(false);
        QVERIFY(!dot->ringShown());
        dot->setPulsing(true);
        dot->hide();
        QVERIFY(!dot->ringShown());
    }

    // The desktop's "Reduce Animation" reaches every dot, those made before
    // the change and those made after.
    void liveDotFollowsTheDesktop()
    {
        // Stands in for the desktop's setting. Motion::shared() is told to follow it before the
        // first dot is made.
        FixedDesktopAnimations desktop;
        Motion::shared().follow(&desktop);
        QWidget row;
        auto *layout = new QHBoxLayout(&row);
        auto *before = new LiveDot(Theme::phosphor, 6, true, &row);
        layout->addWidget(before);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row, test::kPatienceMs));
        QVERIFY(before->ringShown());

        desktop.setEnabled(false);
        QVERIFY(!before->ringShown());
        // This dot did not exist when the setting changed, so it has to pick up the current state
        // and cannot rely on hearing of the change.
        auto *after = new LiveDot(Theme::phosphor, 6, true, &row);
        layout->addWidget(after);
        after->show();
        QVERIFY(after->reduceMotion());
        QVERIFY(!after->ringShown());

        desktop.setEnabled(true);
        QVERIFY(before->ringShown());
        QVERIFY(after->ringShown());
        // Motion::shared() outlives this slot and the local desktop does not, so it must stop
        // following before that goes. Later tests also expect their rings to run.
        Motion::shared().follow(nullptr);
    }

    // A frame repaints only the ring, only when it looks different, and
    // nothing while the dot is scrolled out of sight.
    void liveDotFramesOnlyWhenSeen()
    {
        ManualClock clock;
        QScrollArea area;
        area.resize(200, 100);
        auto *content = new QWidget;
        // Far taller than the area's 100, so scrolling by 1500 takes the dot at y 20 well out of
        // sight.
        content->resize(180, 2000);
        auto *dot = new LiveDot(Theme::phosphor, 6, true, content);
        dot->setClock(clock);
        dot->move(20, 20);
        area.setWidget(content);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area, test::kPatienceMs));
        QVERIFY(dot->ringShown());

        clock.advance(100);
        // Returns true when the ring's look has changed and a repaint is due. No events run
        // between the advance and this call.
        QVERIFY(dot->advancePulse());
        // Lets the pending events run, the repaint among them. The clock stands still, so the next
        // call finds nothing new.
        QTest::qWait(0);
        QVERIFY(!dot->advancePulse()); // the same look: nothing to redraw

        area.verticalScrollBar()->setValue(1500);
        clock.advance(100);
        // The clock did move, so the ring would look different; being scrolled away is what keeps
        // the frame from being drawn.
        QVERIFY(!dot->advancePulse());
        area.verticalScrollBar()->setValue(0);
        // The clock has not moved since the last call, but the 100 that passed out of sight were
        // never drawn, so a frame is due once the dot is back in view.
        QVERIFY(dot->advancePulse());
    }

    // The ring covers its square with the panel's colour, so a frame
    // repaints the ring and never the panel under it.
    void liveDotFrameLeavesThePanelAlone()
    {
        ManualClock clock;
        QWidget panel;
        panel.resize(120, 60);
        QPalette colours = panel.palette();
        colours.setColor(QPalette::Window, Theme::panel);
        panel.setPalette(colours);
        panel.setAutoFillBackground(true);
        // A plain widget between the panel and the dot, covering the whole panel, so the test can
        // tell whether a frame repaints the dot's parent as well as the panel.
        auto *foot = new QWidget(&panel);
        foot->setGeometry(0, 0, 120, 60);
        auto *dot = new LiveDot(Theme::phosphor, 6, true, foot);
        dot->setClock(clock);
        dot->move(40, 20);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel, test::kPatienceMs));
        QVERIFY(dot->ringShown());
        // Lets the paints that come with showing the window finish before the counters are
        // attached.
        QTest::qWait(0);

        PaintCounter panelPaints(&panel);
        PaintCounter footPaints(foot);
        clock.advance(400);
        QVERIFY(dot->advancePulse());
        // Gives the repaint asked for above time to happen; without it both counts would be 0
        // simply because nothing had been painted yet.
        QTest::qWait(20);
        QCOMPARE(panelPaints.count, 0);
        QCOMPARE(footPaints.count, 0);

        // Once faded out, the square shows only the panel.
        clock.advance(1100);
        const QImage image = panel.grab().toImage();
        // The point is (37, 23): 3 left of the dot, which starts at x 40, but still within the
        // ring's square. The parent sits at (0, 0), so the dot's position holds for the panel's
        // image too.
        QVERIFY(sameColour(image.pixelColor(dot->x() - 3, dot->y() + 3), Theme::panel));
    }

    void fieldEdgeFollowsFocus()
    {
        QWidget window;
        Theme::tovrelChrome(&window);
        auto *layout = new QVBoxLayout(&window);
        auto *field = new QLineEdit;
        auto *other = new QLineEdit;
        FieldChrome *chrome = FieldChrome::apply(field);
        layout->addWidget(field);
        layout->addWidget(other);
        window.show();
        QApplication::setActiveWindow(&window);
        // A widget gets the keyboard focus only in the active window, so the focus changes below
        // must wait for this.
        QVERIFY(QTest::qWaitForWindowActive(&window, test::kPatienceMs));

        // Reads column 0 at half the height: on the left edge and away from the corners.
        auto edgePixel = [field] {
            const QImage image = field->grab().toImage();
            return image.pixelColor(0, image.height() / 2);
        };
        // Activating the window may already have given a field the focus, so it is moved away
        // first to be sure of an idle edge.
        other->setFocus();
        QVERIFY(!chrome->isFocused());
        const QColor idle = edgePixel();
        field->setFocus();
        QVERIFY(chrome->isFocused());
        const QColor focused = edgePixel();
        // Judges the kind of colour and not an exact value: focused is strongly red with little
        // green, idle is close to grey and not black.
        QVERIFY2(focused.red() > 200 && focused.green() < 130, qPrintable(focused.name()));
        QVERIFY2(qAbs(idle.red() - idle.green()) < 20 && idle.red() > 40, qPrintable(idle.name()));
        // Applying the chrome again returns the one already there and does not add a second.
        QCOMPARE(FieldChrome::apply(field), chrome);
    }

    void surfaceHighlightIsInsetByRadius()
    {
        // A black ground, so that a spot the surface leaves unpainted differs from the panel's
        // colour.
        QImage image(100, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        {
            // The inner block ends the painter before the image is read.
            QPainter p(&image);
            Surface::paint(p, QRectF(0, 0, 100, 40), Theme::panel, 14, Theme::line);
        }
        const QColor fill = image.pixelColor(50, 20);
        QCOMPARE(fill.rgb(), Theme::panel.rgb());
        // Row 1 carries the faint highlight from 14 to 86 only.
        QVERIFY(image.pixelColor(14, 1).red() > Theme::panel.red());
        // 86 is the width of 100 less the radius of 14, and the end is not included, so 85 is the
        // last column with the highlight.
        QVERIFY(image.pixelColor(85, 1).red() > Theme::panel.red());
        // One row further down the plain fill is back: the highlight is a single pixel high.
        QVERIFY(image.pixelColor(50, 2).rgb() == Theme::panel.rgb());
        QVERIFY(image.pixelColor(13, 1).red() <= image.pixelColor(14, 1).red());
        QVERIFY(image.pixelColor(86, 1) != image.pixelColor(50, 1));
    }

    void smallTextViews()
    {
        QWidget row;
        auto *layout = new QHBoxLayout(&row);
        auto *label = new SectionLabel(QStringLiteral("Fleet"));
        auto *line = new Hairline(true);
        // Gives the row a height of at least 40, so the upright line has something to stretch
        // along.
        auto *tall = new QWidget;
        tall->setFixedHeight(40);
        layout->addWidget(label);
        layout->addWidget(line);
        layout->addWidget(tall);
        auto *mark = new Wordmark(20);
        layout->addWidget(mark);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row, test::kPatienceMs));

        // text() itself returns capitals, both for the text given at construction and for one set
        // later.
        QCOMPARE(label->text(), QStringLiteral("FLEET"));
        label->setText(QStringLiteral("Agent context"));
        QCOMPARE(label->text(), QStringLiteral("AGENT CONTEXT"));
        // Qt keeps letter spacing in 1/64ths.
        QVERIFY(qAbs(label->font().letterSpacing() - 1.2) < 1.0 / 64);
        QCOMPARE(label->palette().color(QPalette::WindowText), Theme::ash);

        QCOMPARE(line->width(), 1);
        const QMargins margins = layout->contentsMargins();
        // The line fills the row between the layout's margins and does not stop at a height of its
        // own.
        QCOMPARE(line->height(), row.height() - margins.top() - margins.bottom());
        QVERIFY(line->height() >= tall->height());

        QCOMPARE(mark->text(), QStringLiteral("tovrel"));
        QCOMPARE(mark->accessibleName(), QStringLiteral("Tovrel"));
        // The spacing is negative, -0.8, hence the plus: the letters stand closer together than
        // the font sets them.
        QVERIFY(qAbs(mark->font().letterSpacing() + 0.8) < 1.0 / 64);
    }

    void segmentedPickerIsExclusive()
    {
        SegmentedPicker picker(QStringLiteral("Show"), {QStringLiteral("All"), QStringLiteral("Running"), QStringLiteral("Failed")});
        QSignalSpy changed(&picker, &SegmentedPicker::currentIndexChanged);
        picker.resize(300, 30);
        picker.show();
        QCOMPARE(picker.currentIndex(), 0);
        QVERIFY(picker.segment(0)->isChecked());
        // A click on a segment checks it, unchecks the one before and sends one change.
        QTest::mouseClick(picker.segment(2), Qt::LeftButton);
        QCOMPARE(picker.currentIndex(), 2);
        QVERIFY(picker.segment(2)->isChecked() && !picker.segment(0)->isChecked());
        QTest::mouseClick(picker.segment(2), Qt::LeftButton); // already current
        picker.setCurrentIndex(7);                           // out of range
        // Still 1, from the first click: choosing the current segment again and asking for index 7
        // of three segments both leave the picker as it is and send nothing.
        QCOMPARE(changed.size(), 1);
        picker.setCurrentIndex(1);
        QVERIFY(picker.segment(1)->isChecked());
        // A change made by the program is announced just as a click is.
        QCOMPARE(changed.size(), 2);
        QCOMPARE(picker.caption()->text(), QStringLiteral("Show"));
    }

    void switchToggleFlips()
    {
        SwitchToggle toggle(QStringLiteral("Scroll-lock"), true);
        // The toggle is never shown or laid out, so it gets its size by hand; the click goes to
        // its centre.
        toggle.resize(toggle.sizeHint());
        QSignalSpy toggled(&toggle, &SwitchToggle::toggled);
        QTest::mouseClick(&toggle, Qt::LeftButton);
        QVERIFY(!toggle.isChecked());
        QCOMPARE(toggled.size(), 1);
        // Compares with only part of the label, so the hint must hold the track and the text
        // without the test fixing the gap between them.
        QVERIFY(toggle.sizeHint().width() > SwitchToggle::trackWidth + QFontMetrics(toggle.font()).horizontalAdvance(QStringLiteral("Scroll")));
        QCOMPARE(SwitchToggle::trackColor(true), Theme::accent);
        QVERIFY(SwitchToggle::trackColor(false) != Theme::accent);
    }
};

// Supplies main() with the application object that widgets need. The class is declared in this
// source file, so its moc output has to be included after it.
QTEST_MAIN(ControlsTest)
#include "ControlsTest.moc"

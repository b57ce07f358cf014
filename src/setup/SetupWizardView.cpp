/*
 * Builds the modal setup sheet once, as a strip of progress rows above ten numbered stage cards,
 * and from then on only repaints it from the shared model. A click or an edit calls a model
 * method, the model signals a change, and one redraw pass reads the getters and updates the
 * widgets that Parts remembers. Lists and panels whose content varies are rebuilt only when a
 * remembered copy of what was last drawn differs, so progress texts and typed fields survive
 * ordinary passes. The opening function connects and shows the sheet before it starts the model's
 * first read, so the changes of that read have a view to arrive in.
 */
#include "setup/SetupWizardView.h"

#include "core/ShownText.h"
#include "design/BoundedLineEdit.h"
#include "design/ButtonStyles.h"
#include "design/Chrome.h"
#include "design/ElidingLabel.h"
#include "design/Hairline.h"
#include "design/Icons.h"
#include "design/ScreenFit.h"
#include "design/SteadyScrollArea.h"
#include "design/Surface.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "design/Wordmark.h"
#include "design/WrapLabel.h"
#include "devices/EnrollView.h"
#include "farmservice/FarmDaemon.h"
#include "farmservice/WDASetupView.h"
#include "farmservice/WrappingText.h"
#include "machinelink/MachineCredentialStore.h"
#include "machinelink/PortalSetupSection.h"
#include "platform/Desktop.h"
#include "platform/Transfers.h"
#include "publishing/SmallSpinner.h"
#include "setup/WizardTools.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace tovrel {

namespace {

using K = WizardPhrase::Kind;
using RK = SetupResume::RegistrationResume::Kind;

// Wraps between words only, so one long unbroken word can still force the label's minimum width.
// The panel headings and the credential box therefore use WrapLabel or WrappingText. Text made
// here is not selectable unless the caller asks for it, and then only with the mouse.
QLabel *words(const QString &text, const QFont &font, const QColor &color, QWidget *parent, bool selectable = false) {
    QLabel *label = TextLabel::make(text, font, color, parent);
    label->setWordWrap(true);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

void recolor(QLabel *label, const QColor &color) { TextLabel::setColor(label, color); }

// A system symbol before a wrapping line of text, both in one colour. A
// line that carries a name from outside (`anywhere`) breaks a word longer
// than the line anywhere in it rather than run past the column's edge.
class SymbolLine : public QWidget {
public:
    // The icon box is as high as one text line and sits at the top, so it stays level with the
    // first line when the text wraps. `anywhere` decides which label class is built and takes
    // precedence: in that branch `selectable` has no effect. `m_text` then points at the same
    // object as `m_wrap`, which lets the layout and the colouring treat both kinds alike.
    SymbolLine(const QFont &font, QWidget *parent, bool selectable = false, bool anywhere = false)
        : QWidget(parent), m_font(font) {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        m_icon = new QLabel(this);
        m_icon->setFixedSize(QFontMetrics(font).height(), QFontMetrics(font).height());
        row->addWidget(m_icon, 0, Qt::AlignTop);
        if (anywhere) {
            m_wrap = new WrapLabel(QString(), font, Theme::textSecondary, this);
            m_text = m_wrap;
        } else {
            m_text = words(QString(), font, Theme::textSecondary, this, selectable);
        }
        row->addWidget(m_text, 1);
    }
    // May be called again and again on the same line; it replaces symbol, text and colour
    // together. The pixmap is drawn two pixels smaller than its box, so a 16 pixel line gets a 14
    // pixel symbol, and at the screen's pixel ratio so that it stays sharp. `m_wrap` tells which
    // of the two labels must take the text.
    void set(const QString &symbol, const QString &text, const QColor &color) {
        const int side = QFontMetrics(m_font).height();
        m_icon->setPixmap(Icons::pixmap(symbol, color, side - 2, devicePixelRatioF()));
        if (m_wrap)
            m_wrap->setFullText(text);
        else
            TextLabel::setShown(m_text, text);
        recolor(m_text, color);
    }
    QString text() const { return m_wrap ? m_wrap->fullText() : m_text->text(); }

private:
    QFont m_font;
    QLabel *m_icon;
    QLabel *m_text;
    WrapLabel *m_wrap = nullptr;
};

// Inside a QDialog a push button is auto-default unless told otherwise, and Return could then
// press it. The constructor's closing loop switches that off for the buttons that exist by then,
// but redraw() makes more buttons later, so those depend on being created through here.
QPushButton *button(const QString &text, QWidget *parent) {
    auto *b = new QPushButton(text, parent);
    b->setAutoDefault(false);
    return b;
}

// Asks for the widget's own shown or hidden state relative to its parent, not whether it is on
// screen. The first redraw() runs before the sheet is shown, when isVisible() is false for every
// widget: a request to hide would then look already met, and the widget would appear with the
// sheet. The comparison also skips needless calls on later passes.
void reveal(QWidget *widget, bool visible) {
    if (widget->isVisibleTo(widget->parentWidget()) != visible)
        widget->setVisible(visible);
}

// An absent phrase hides the label and leaves its old text in place, which nobody sees; the next
// phrase replaces it. Callers therefore never clear a label themselves, they only pass the model's
// optional on.
void setPhrase(QLabel *label, const std::optional<WizardPhrase> &phrase) {
    reveal(label, phrase.has_value());
    if (phrase)
        TextLabel::setShown(label, phrase->text());
}

// A frame that clips its one child to a rounded rectangle with a hairline edge.
QWidget *outlined(QWidget *child, QWidget *parent) {
    auto *frame = new QWidget(parent);
    Surface::apply(frame, Theme::bgBase, 10, Theme::hairline);
    auto *box = new QVBoxLayout(frame);
    // One pixel on each side keeps the child from painting over the hairline edge. The child may
    // arrive with another parent; it is moved into the frame, which owns it from then on.
    box->setContentsMargins(1, 1, 1, 1);
    child->setParent(frame);
    box->addWidget(child);
    return frame;
}

// Only an absent value takes the fallback. A value that is present but empty is returned as it is,
// so the sentence around it would show nothing in that place.
QString label(const std::optional<QString> &text, const QString &fallback) { return text ? *text : fallback; }

// A field where Return belongs to what is typed. A line edit and its kin
// ignore the key, and the sheet would then take it for "Done".
bool takesReturn(const QWidget *widget) {
    // A null widget fails each cast and gives false, so the caller can pass focusWidget() without
    // checking that anything has the focus. A combo box counts only while it is editable; on a
    // plain one Return goes on to the dialog and closes it.
    if (qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget))
        return true;
    const auto *combo = qobject_cast<const QComboBox *>(widget);
    return combo && combo->isEditable();
}

} // namespace

// Pointers to the widgets that redraw() updates. None of them is owned here: each belongs to its
// Qt parent and goes with it. The `drawn` members are copies of the model values the present rows
// were built from, and the two lists of per-row controls must be emptied whenever their rows are
// torn down, or the next pass would follow dangling pointers.
struct SetupWizardView::Parts {
    SteadyScrollArea *scroll = nullptr;
    // In stage order, so stage n is at index n - 1; card() depends on that.
    QList<QWidget *> cards;

    // strip
    struct StripRow {
        QLabel *icon;
        QLabel *title;
        QLabel *detail;
    };
    // Filled by the constructor and matched by index with the rows the model returns.
    QList<StripRow> stripRows;

    // stage 1
    QPushButton *stage = nullptr;
    SymbolLine *stagedLine = nullptr;
    SymbolLine *noPayload = nullptr;
    SymbolLine *stagingResult = nullptr;
    QLabel *stagingCheck = nullptr;
    QLabel *stagingError = nullptr;

    // stage 2
    QPushButton *probe = nullptr;
    SymbolLine *noFarm = nullptr;
    QLabel *noItems = nullptr;
    QWidget *doctorRows = nullptr;
    // Starts as none, equal to a model that has not probed yet, so no row is built until a first
    // report arrives.
    std::optional<FarmDoctorReport> drawnDoctor;
    // The item's name beside its button, because the model reports a running repair by name.
    QList<QPair<QString, QPushButton *>> fixButtons;
    QLabel *doctorNote = nullptr;
    QLabel *fixNote = nullptr;

    // stage 4
    QWidget *panel = nullptr;
    // Starts empty while the key built in redraw() always contains separators, so the first pass
    // always counts as a change and draws the panel.
    QString drawnPanel;
    QWidget *busyRow = nullptr;
    QLabel *membershipError = nullptr;
    QPushButton *recheckAfterError = nullptr;
    QWidget *memberRows = nullptr;
    // None and an empty list are different here: none means that nothing has been read, an empty
    // list that the account has no membership.
    std::optional<QList<OrgRegistration::Membership>> drawnMemberships;
    // The controls inside one organisation's row that change after the row is built. The rest of
    // the row is fixed until the membership list itself changes, so it is not remembered.
    struct OwnerSection {
        BoundedLineEdit *name;
        QPushButton *reg;
        QLabel *blocked;
        QLabel *outcome;
    };
    QList<OwnerSection> owners;
    QWidget *emptyBlock = nullptr;
    QPushButton *recheckEmpty = nullptr;
    QPushButton *checkMemberships = nullptr;
    QWidget *issued = nullptr;
    WrappingText *issuedText = nullptr;
    QWidget *verified = nullptr;
    WrappingText *verifiedName = nullptr;
    WrappingText *verifiedOrg = nullptr;
    QLabel *verificationNote = nullptr;
    BoundedLineEdit *paste = nullptr;
    QPushButton *save = nullptr;
    QLabel *machineMessage = nullptr;

    // stage 5
    WrappingText *tunnel = nullptr;

    // stage 6
    QWidget *freshForm = nullptr;
    BoundedLineEdit *freshEmail = nullptr;
    QPushButton *freshButton = nullptr;
    QWidget *freshStatus = nullptr;
    SmallSpinner *freshSpinner = nullptr;
    QLabel *freshLine = nullptr;
    SymbolLine *freshCheck = nullptr;

    // stage 7
    QPushButton *install = nullptr;
    QPushButton *restart = nullptr;
    QLabel *daemonExplain = nullptr;
    QLabel *daemonMessage = nullptr;
    QLabel *installFailure = nullptr;

    // stage 10
    QPushButton *setAwake = nullptr;
    QPushButton *readAwake = nullptr;
    QLabel *awakeNote = nullptr;
    SymbolLine *awakeState = nullptr;
};

namespace {

// Frames one stage and takes over `content`, which callers create without a parent. The number is
// used three ways: stage 4 gets the object name "stage4", the badge "04" and a heading announced
// as "Stage 4: " plus its title. Only the content widget changes later; the frame and its texts
// are fixed.
QWidget *wizardCard(int number, const QString &title, const QString &subtitle, QWidget *content, QWidget *parent) {
    auto *card = new QWidget(parent);
    card->setObjectName(QStringLiteral("stage%1").arg(number));
    Surface::apply(card, Theme::panel2, 14, Theme::line);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto *head = new QHBoxLayout;
    head->setSpacing(12);
    QLabel *badge = TextLabel::make(QString::asprintf("%02d", number), Theme::mono(11, QFont::DemiBold), Theme::bone, card);
    badge->setObjectName(QStringLiteral("badge"));
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(30, 30);
    Surface::apply(badge, Theme::ink, 8, Theme::line);
    badge->setAccessibleName(QString());
    head->addWidget(badge, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    QLabel *heading = TextLabel::make(title, Theme::sans(13, QFont::DemiBold), Theme::textPrimary, card);
    heading->setObjectName(QStringLiteral("title"));
    heading->setAccessibleName(QStringLiteral("Stage ") + QString::number(number) + QStringLiteral(": ") + title);
    titles->addWidget(heading);
    titles->addWidget(words(subtitle, Theme::sans(11), Theme::textSecondary, card));
    head->addLayout(titles, 1);
    column->addLayout(head);
    content->setParent(card);
    column->addWidget(content);
    return card;
}

// Has no margins of its own because the surrounding card already has a padding of 16. The layout
// belongs to `content`, so redraw() can get back to it through layout() when it adds rows.
QVBoxLayout *contentColumn(QWidget *content, int spacing = 8) {
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

} // namespace

// Creates every fixed widget in its final place and leaves texts, visibility and enabled states
// that vary to the redraw() at the end. The model pointer is moved into the member first, so the
// body must reach the model through `m_model` and not through the parameter.
SetupWizardView::SetupWizardView(std::shared_ptr<SetupWizardModel> model, const SetupWizardContext &context,
                                 QWidget *parent)
    : QDialog(parent), m_model(std::move(model)), m_context(context), m_parts(std::make_unique<Parts>()) {
    setObjectName(QStringLiteral("SetupWizardView"));
    setWindowTitle(QStringLiteral("Set up this Mac"));
    ScreenFit::fix(this, QSize(700, 780));
    Theme::tovrelChrome(this);
    Theme::pills(this);
    setAutoFillBackground(true);
    // A copy with only the window colour changed. The scrolled page is given the same copy further
    // down, so the sheet and the page behind the cards have one background.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::bgPanel);
    setPalette(palette);
    Parts &p = *m_parts;
    // The click handlers below capture this bare pointer. The sheet holds the shared pointer
    // behind it and is the context object of each connection, so a handler has a live model
    // whenever it runs. Handlers that start a job drop the returned task: a QCoro task starts at
    // once and runs on without its handle, and the job itself keeps the model alive if the sheet
    // closes first.
    SetupWizardModel *m = m_model.get();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Header.
    auto *header = new QWidget(this);
    auto *headRow = new QHBoxLayout(header);
    headRow->setContentsMargins(20, 18, 20, 18);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto *mark = new Wordmark(13, header);
    titles->addWidget(mark);
    titles->addSpacing(4);
    QLabel *title = TextLabel::make(QStringLiteral("Set up this Mac"), Theme::sans(22, QFont::DemiBold), Theme::textPrimary, header);
    // font() gives read-only access, so the tighter letter spacing is set on a copy that is then
    // handed back.
    QFont titleFont = title->font();
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    title->setFont(titleFont);
    titles->addWidget(title);
    titles->addWidget(words(QStringLiteral("Every stage runs what it can, shows what it measured, and can be re-run \u2014 "
                                           "nothing here retries in the background or hides a failure."),
                            Theme::sans(11), Theme::textSecondary, header));
    headRow->addLayout(titles, 1);
    headRow->addSpacing(16);
    auto *done = new QPushButton(QStringLiteral("Done"), header);
    done->setObjectName(QStringLiteral("done"));
    Theme::signalButtonStyle(done, false);
    // The default button is the one a QDialog presses on Return when no focused widget has used
    // the key. Here that closes the sheet, which is why keyPressEvent() holds the key back while a
    // text field has the focus.
    done->setDefault(true);
    done->setAutoDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    headRow->addWidget(done, 0, Qt::AlignTop);
    outer->addWidget(header);
    outer->addWidget(new Hairline(false, this));

    p.scroll = new SteadyScrollArea(this);
    p.scroll->setWidgetResizable(true);
    p.scroll->setFrameShape(QFrame::NoFrame);
    // The page is resized to the width of the view and cannot be scrolled sideways, so whatever is
    // wider than the column is cut off with no way to reach it. This is the reason for the
    // wrapping and eliding labels used for outside text below. The vertical bar is always shown,
    // so the column's width does not jump when the page grows past the view.
    p.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    p.scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *page = new QWidget(p.scroll);
    page->setAutoFillBackground(true);
    page->setPalette(palette);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(18);
    p.scroll->setWidget(page);
    outer->addWidget(p.scroll, 1);

    // The strip.
    m_strip = new QWidget(page);
    m_strip->setObjectName(QStringLiteral("strip"));
    Surface::apply(m_strip, Theme::ink, 14, Theme::line);
    auto *stripColumn = new QVBoxLayout(m_strip);
    stripColumn->setContentsMargins(16, 16, 16, 16);
    stripColumn->setSpacing(8);
    auto *stripHead = new QHBoxLayout;
    stripHead->setSpacing(8);
    stripHead->addWidget(TextLabel::make(QStringLiteral("Where setup stands"), Theme::sans(13, QFont::DemiBold), Theme::textPrimary, m_strip), 0, Qt::AlignBaseline);
    stripHead->addWidget(TextLabel::make(QStringLiteral("detected from disk and session, never assumed"), Theme::sans(10), Theme::textSecondary, m_strip), 0, Qt::AlignBaseline);
    stripHead->addStretch(1);
    stripColumn->addLayout(stripHead);
    // Five blank rows, filled by redraw() by index up to the shorter of the two lists. A sixth row
    // added to the model's strip would not appear until this count grows as well.
    for (int i = 0; i < 5; ++i) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        Parts::StripRow r{new QLabel(m_strip), TextLabel::make(QString(), Theme::sans(12), Theme::textPrimary, m_strip),
                          TextLabel::make(QString(), Theme::mono(11), Theme::textSecondary, m_strip)};
        r.icon->setFixedSize(14, 14);
        // Lets a path or an id be copied; the label holds the shortened text, and the tooltip set
        // in redraw() carries the longer form.
        r.detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(r.icon, 0, Qt::AlignVCenter);
        row->addWidget(r.title);
        row->addWidget(r.detail);
        row->addStretch(1);
        stripColumn->addLayout(row);
        p.stripRows.append(r);
    }
    column->addWidget(m_strip);

    // Stage 1.
    {
        auto *content = new QWidget;
        QVBoxLayout *c = contentColumn(content);
        p.stage = button(QStringLiteral("Stage from the app bundle"), content);
        connect(p.stage, &QPushButton::clicked, this, [m] { m->stageTools(); });
        c->addWidget(p.stage, 0, Qt::AlignLeft);
        // This line and the next have one fixed text each, so they are filled here once and
        // redraw() only shows or hides them. The result line after them starts blank because its
        // symbol and colour depend on the outcome.
        p.stagedLine = new SymbolLine(Theme::sans(11), content);
        p.stagedLine->set(QStringLiteral(SYM("checkmark.circle.fill")),
                          QStringLiteral("The farm and its MCP tools are already in the app's support folder \u2014 nothing to stage."),
                          Theme::ready);
        c->addWidget(p.stagedLine);
        p.noPayload = new SymbolLine(Theme::sans(11), content);
        p.noPayload->set(QStringLiteral(SYM("questionmark.circle")),
                         QStringLiteral("This build carries no farm payload to stage (the executable was built on its own, "
                                        "or the bundle's build script did not stage the tools)."),
                         Theme::textSecondary);
        c->addWidget(p.noPayload);
        p.stagingResult = new SymbolLine(Theme::sans(11), content);
        c->addWidget(p.stagingResult);
        p.stagingCheck = words(QString(), Theme::sans(10), Theme::textSecondary, content);
        c->addWidget(p.stagingCheck);
        p.stagingError = words(QString(), Theme::sans(11), Theme::quarantined, content);
        c->addWidget(p.stagingError);
        p.cards.append(wizardCard(1, QStringLiteral("Stage the bundled tools"),
                                  QStringLiteral("The app carries the farm and its MCP tools, which every check on this page runs "
                                                 "through. On a Mac without them nothing can be checked until both are copied into "
                                                 "the app's support folder. Staging copies from the app itself, never a download; "
                                                 "the copied files are checked against the app's own fingerprints when this build "
                                                 "carries them; nothing is started (that is stage 7's install), and a half already "
                                                 "in place is never touched."),
                                  content, page));
    }

    // Stage 2.
    {
        auto *content = new QWidget;
        QVBoxLayout *c = contentColumn(content);
        p.probe = button(QStringLiteral("Probe this Mac"), content);
        connect(p.probe, &QPushButton::clicked, this, [m] { m->probe(); });
        c->addWidget(p.probe, 0, Qt::AlignLeft);
        p.noFarm = new SymbolLine(Theme::sans(11), content);
        p.noFarm->set(QStringLiteral(SYM("questionmark.circle")),
                      QStringLiteral("No farm could be found (neither an installed farm nor a build tree) and the bundle "
                                     "carries nothing to stage \u2014 nothing can be checked from here."),
                      Theme::textSecondary);
        c->addWidget(p.noFarm);
        p.noItems = words(QStringLiteral("The farm reported no items \u2014 the probe ran and measured nothing it recognizes."),
                          Theme::sans(11), Theme::restarting, content);
        c->addWidget(p.noItems);
        // An empty holder: redraw() adds one row for each item of a report and clears it when the
        // report changes.
        p.doctorRows = new QWidget(content);
        contentColumn(p.doctorRows, 6);
        c->addWidget(p.doctorRows);
        p.doctorNote = words(QString(), Theme::sans(11), Theme::restarting, content);
        c->addWidget(p.doctorNote);
        p.fixNote = words(QString(), Theme::sans(11), Theme::textSecondary, content);
        c->addWidget(p.fixNote);
        p.cards.append(wizardCard(2, QStringLiteral("Check this Mac's prerequisites"),
                                  QStringLiteral("python3 \u2265 3.12, go-ios, adb, libimobiledevice, ffmpeg, cloudflared, Xcode CLT, "
                                                 "the farm payload, the phone service, and the WDA wizard's own prereqs \u2014 one "
                                                 "probe, each row's state in a fixed sentence (the farm's own description goes to "
                                                 "the system log). The probe runs through the staged farm, so it first stages "
                                                 "whatever this build can supply whenever a half is missing."),
                                  content, page));
    }

    // Stage 3.
    {
        // Stages 3, 8 and 9 embed views with their own state, and nothing of them is kept in
        // Parts, so redraw() does not touch them. What they show is decided here once: without the
        // client they need, a plain sentence takes the view's place. The desktop service falls
        // back to the shared live one when the context names none.
        auto *content = new QWidget;
        QVBoxLayout *c = contentColumn(content);
        if (m_context.publish)
            c->addWidget(new PortalSetupSection(*m_context.publish,
                                                m_context.desktop ? *m_context.desktop : LiveDesktop::shared(), content));
        else
            c->addWidget(words(QStringLiteral("This window was opened without the publishing client, so the owner setup "
                                              "is not available here."),
                               Theme::sans(11), Theme::textSecondary, content));
        p.cards.append(wizardCard(3, QStringLiteral("Create the owner account"),
                                  QStringLiteral("Signs up (or binds an existing address) and writes the operator allowlist the "
                                                 "portal's fail-closed gate demands. The portal's own sign-up flow runs here, "
                                                 "unchanged."),
                                  content, page));
    }

    // Stage 4.
    {
        auto *content = new QWidget;
        QVBoxLayout *c = contentColumn(content, 10);
        // Stays empty here. Its headings, notes and buttons depend on the registration state read
        // from disk and are built in redraw().
        p.panel = new QWidget(content);
        contentColumn(p.panel, 4);
        c->addWidget(p.panel);

        // Groups the possible states of the membership read: running, failed, a list of rows, an
        // empty list, or not yet asked. redraw() picks what shows. The three check buttons call
        // the same model method and differ only in the state they appear in.
        auto *members = new QWidget(content);
        QVBoxLayout *mc = contentColumn(members, 8);
        mc->addWidget(new Hairline(false, members));
        p.busyRow = new QWidget(members);
        auto *busy = new QHBoxLayout(p.busyRow);
        busy->setContentsMargins(0, 0, 0, 0);
        busy->setSpacing(6);
        busy->addWidget(new SmallSpinner(12, Theme::textSecondary, p.busyRow));
        busy->addWidget(TextLabel::make(QStringLiteral("Reading your org memberships\u2026"), Theme::sans(11), Theme::textSecondary, p.busyRow));
        busy->addStretch(1);
        mc->addWidget(p.busyRow);
        p.membershipError = words(QString(), Theme::sans(11), Theme::quarantined, members);
        mc->addWidget(p.membershipError);
        p.recheckAfterError = button(QStringLiteral("Re-check"), members);
        connect(p.recheckAfterError, &QPushButton::clicked, this, [m] { m->checkMemberships(); });
        mc->addWidget(p.recheckAfterError, 0, Qt::AlignLeft);
        p.memberRows = new QWidget(members);
        contentColumn(p.memberRows, 8);
        mc->addWidget(p.memberRows);
        p.emptyBlock = new QWidget(members);
        QVBoxLayout *ec = contentColumn(p.emptyBlock, 4);
        auto *emptyHead = new SymbolLine(Theme::sans(12, QFont::Medium), p.emptyBlock);
        emptyHead->set(QStringLiteral(SYM("person.crop.circle.badge.questionmark")),
                       QStringLiteral("No organisation membership for this account (yet)"), Theme::restarting);
        ec->addWidget(emptyHead);
        ec->addWidget(words(QStringLiteral("Invited? Accept the invitation on the portal's Invitations page \u2014 sign in on the "
                                           "portal with THIS account, press Accept, then press Re-check here. The accept is "
                                           "deliberately a server-side action bound to the account's verified email, so this "
                                           "app cannot perform it."),
                            Theme::sans(11), Theme::textSecondary, p.emptyBlock));
        ec->addWidget(words(QStringLiteral("Owner of a new organisation? Create it on the portal (the landing page sends you to "
                                           "New organisation when you have no org). The moment the membership exists, this step "
                                           "reads it and registers this Mac \u2014 no org UUID is typed anywhere."),
                            Theme::sans(11), Theme::textSecondary, p.emptyBlock));
        p.recheckEmpty = button(QStringLiteral("Re-check"), p.emptyBlock);
        connect(p.recheckEmpty, &QPushButton::clicked, this, [m] { m->checkMemberships(); });
        ec->addWidget(p.recheckEmpty, 0, Qt::AlignLeft);
        mc->addWidget(p.emptyBlock);
        p.checkMemberships = button(QStringLiteral("Check my org memberships"), members);
        connect(p.checkMemberships, &QPushButton::clicked, this, [m] { m->checkMemberships(); });
        mc->addWidget(p.checkMemberships, 0, Qt::AlignLeft);
        c->addWidget(members);

        p.issued = new QWidget(content);
        QVBoxLayout *ic = contentColumn(p.issued, 6);
        auto *issuedHead = new SymbolLine(Theme::sans(11, QFont::DemiBold), p.issued);
        issuedHead->set(QStringLiteral(SYM("key.fill")),
                        QStringLiteral("Machine credential (shown once \u2014 it is stored below, but copy it too):"), Theme::ready);
        ic->addWidget(issuedHead);
        // The portal's credential, names and hosts below are one long word as
        // often as not: they wrap anywhere rather than widen the column.
        auto *issuedBox = new QWidget(p.issued);
        Surface::apply(issuedBox, Theme::bgBase, 10, Theme::bgBase);
        auto *issuedPad = new QVBoxLayout(issuedBox);
        issuedPad->setContentsMargins(8, 8, 8, 8);
        // Wraps anywhere and starts empty; redraw() fills it only while the model holds a freshly
        // issued credential.
        p.issuedText = new WrappingText(Theme::mono(11), Theme::textPrimary, issuedBox);
        issuedPad->addWidget(p.issuedText);
        ic->addWidget(issuedBox);
        c->addWidget(p.issued);

        p.verified = new QWidget(content);
        QVBoxLayout *vc = contentColumn(p.verified, 2);
        p.verifiedName = new WrappingText(Theme::sans(11), Theme::textPrimary, p.verified);
        p.verifiedOrg = new WrappingText(Theme::sans(11), Theme::textPrimary, p.verified);
        vc->addWidget(p.verifiedName);
        vc->addWidget(p.verifiedOrg);
        c->addWidget(p.verified);
        p.verificationNote = words(QString(), Theme::sans(11), Theme::textSecondary, content);
        c->addWidget(p.verificationNote);
        p.paste = new BoundedLineEdit(content);
        p.paste->setObjectName(QStringLiteral("pasteField"));
        p.paste->setPlaceholderText(QStringLiteral("machine-id.secret"));
        p.paste->setFont(Theme::mono(11));
        // Typed text goes straight to the model, which decides whether it can be saved; redraw()
        // then sets the save button from that answer. The field itself is never read when saving.
        connect(p.paste, &BoundedLineEdit::valueEdited, this, [m](const QString &text) { m->setMachineCredential(text); });
        c->addWidget(p.paste);
        p.save = button(QStringLiteral("Save a pasted credential"), content);
        connect(p.save, &QPushButton::clicked, this, [m] { m->saveMachineCredential(); });
        c->addWidget(p.save, 0, Qt::AlignLeft);
        p.machineMessage = words(QString(), Theme::sans(11), Theme::quarantined, content);
        c->addWidget(p.machineMessage);
        c->addWidget(words(QStringLiteral("The farm's background services read this same file on their standard input. The "
                                          "credential never travels on a command line."),
                           Theme::sans(10), Theme::textSecondary, content));
        p.cards.append(wizardCard(
            4, QStringLiteral("Join the organisation & register this machine"),
            QStringLiteral("Your organisation memberships are read with your own session (the outcome of an accepted "
                           "invitation), and an OWNER registers this machine right here: no shell, no pasted organisation "
                           "id. The minted credential is stored privately (mode 600) in the app's support folder \u2014 the "
                           "file the phone service's control-plane link reads \u2014 and the step's completed work is RESUMED "
                           "on relaunch, never repeated. The paste field below stays for an invited operator, whose "
                           "credential their owner mints."),
            content, page));
    }

    // Stage 5.
    {
        auto *content = new QWidget;
        QVBoxLayout *c = contentColumn(content);
        p.tunnel = new WrappingText(Theme::sans(11), Theme::textSecondary, content);
        c->addWidget(p.tunnel);
        // Not kept in Parts, because neither its text nor its enabled state ever changes. A press
        // while provisioning runs is absorbed by the provisioning port, which returns at once in
        // that case.
        QPushButton *retry = button(QStringLiteral("Retry"), content);
        connect(retry, &QPushButton::clicked, this, [m] { m->retryTunnel(); });
        c->addWidget(retry, 0, Qt::AlignLeft);
        p.cards.append(wizardCard(5, QStringLiteral("Remote access"),
                                  QStringLiteral("Once this Mac is linked, the app asks the control plane for this Mac's own "
                                                 "Cloudflare tunnel with the machine credential and installs the connector itself: "
                                                 "nothing is typed, pasted or shown. A Mac that already runs a tunnel keeps it."),
                                  content, page));
    }

    // Stage 6.
    {
        auto *content = new QWidget;
        QVBoxLayout *c = contentColumn(content);
        // The form, the status row and the allowlist line are three separate blocks, since the
        // model's card state switches each one independently. The email field and its button sit
        // inside the form, so hiding it takes both away together.
        p.freshForm = new QWidget(content);
        QVBoxLayout *fc = contentColumn(p.freshForm);
        p.freshEmail = new BoundedLineEdit(p.freshForm);
        p.freshEmail->setObjectName(QStringLiteral("freshEmail"));
        p.freshEmail->setPlaceholderText(QStringLiteral("Owner email"));
        connect(p.freshEmail, &BoundedLineEdit::valueEdited, this, [m](const QString &text) { m->setFreshEmail(text); });
        fc->addWidget(p.freshEmail);
        p.freshButton = button(QStringLiteral("Write fresh config"), p.freshForm);
        connect(p.freshButton, &QPushButton::clicked, this, [m] { m->runFreshConfig(); });
        fc->addWidget(p.freshButton, 0, Qt::AlignLeft);
        fc->addWidget(words(QStringLiteral("Enabled by stage 3's account, or usable on its own \u2014 the customer signs up on "
                                           "the portal with this address afterwards."),
                            Theme::sans(10), Theme::textSecondary, p.freshForm));
        c->addWidget(p.freshForm);
        p.freshStatus = new QWidget(content);
        auto *sr = new QHBoxLayout(p.freshStatus);
        sr->setContentsMargins(0, 0, 0, 0);
        sr->setSpacing(6);
        p.freshSpinner = new SmallSpinner(12, Theme::textSecondary, p.freshStatus);
        sr->addWidget(p.freshSpinner, 0, Qt::AlignTop);
        // Selectable, because one of its texts names the address the owner has to sign up with.
        p.freshLine = words(QString(), Theme::sans(11), Theme::textSecondary, p.freshStatus, true);
        sr->addWidget(p.freshLine, 1);
        c->addWidget(p.freshStatus);
        p.freshCheck = new SymbolLine(Theme::sans(11), content);
        p.freshCheck->set(QStringLiteral(SYM("checkmark.circle.fill")),
                          QStringLiteral("The operator allowlist already exists \u2014 nothing to write. Manage the team on "
                                         "the portal's Account page."),
                          Theme::ready);
        c->addWidget(p.freshCheck);
        p.cards.append(wizardCard(6, QStringLiteral("Write the fresh portal config"),
                                  QStringLiteral("Writes a MINIMAL fresh secrets file from the PUBLIC Supabase identity the app "
                                                 "ships with (never a copy of anyone's secrets) plus the owner allowlist binding, "
                                                 "then restarts the farm so the gate re-runs. The account itself is created by "
                                                 "the web sign-up afterwards."),
                                  content, page));
    }

    // Stage 7.
    {
        auto *content = new QWidget;
        QVBoxLayout *c = contentColumn(content);
        auto *row = new QHBoxLayout;
        p.install = button(QStringLiteral("Install the farm"), content);
        connect(p.install, &QPushButton::clicked, this, [m] { m->installDaemon(); });
        row->addWidget(p.install);
        p.restart = button(QStringLiteral("Restart the phone service"), content);
        connect(p.restart, &QPushButton::clicked, this, [m] { m->restartDaemon(); });
        row->addWidget(p.restart);
        row->addStretch(1);
        c->addLayout(row);
        p.daemonExplain = words(QString(), Theme::sans(10), Theme::textSecondary, content);
        c->addWidget(p.daemonExplain);
        p.daemonMessage = words(QString(), Theme::sans(11), Theme::textSecondary, content);
        c->addWidget(p.daemonMessage);
        p.installFailure = words(QString(), Theme::sans(11), Theme::quarantined, content);
        c->addWidget(p.installFailure);
        p.cards.append(wizardCard(7, QStringLiteral("Install and start the farm daemon"),
                                  QStringLiteral("Starts the farm from the app's support folder with the farm's own installer, so "
                                                 "the phone service comes back at every login; the restart makes the portal's gate "
                                                 "re-run. Both drop live streams \u2014 that is why they live behind a button, never "
                                                 "a timer."),
                                  content, page));
    }

    // Stage 8.
    {
        auto *content = new QWidget;
        QVBoxLayout *c = contentColumn(content);
        QWidget *enroll = nullptr;
        // The context may bring its own factory for the enrolment view; without one the live view
        // is built. Both are created under `content` and then moved into the outlined frame.
        if (m_context.farm)
            enroll = m_context.enrollView ? m_context.enrollView(*m_context.farm, content)
                                          : new EnrollView(*m_context.farm, EnrollModel::Ports::live(),
                                                           DisconnectedBanner::Ports::live(), {}, content);
        else
            enroll = words(QStringLiteral("This window was opened without the farm client."), Theme::sans(11),
                           Theme::textSecondary, content);
        QWidget *frame = outlined(enroll, content);
        // A fixed height keeps the embedded view from stretching the page, however much it has to
        // show.
        frame->setFixedHeight(320);
        c->addWidget(frame);
        p.cards.append(wizardCard(8, QStringLiteral("Enroll your phones"),
                                  QStringLiteral("Detect connected devices and enroll them into the live fleet \u2014 the existing "
                                                 "add-device flow, exactly as Devices uses it. A newly enrolled iPhone still needs "
                                                 "stage 9's runner."),
                                  content, page));
    }

    // Stage 9: its header's "Done" closes the sheet it sits in.
    {
        auto *content = new QWidget;
        QVBoxLayout *c = contentColumn(content);
        // The embedded view keeps this callback, and the guarded pointer turns a call after the
        // sheet is gone into nothing. The sheet is still being built here, but its QObject base is
        // already complete, which is all the pointer needs.
        const auto close = [sheet = QPointer<SetupWizardView>(this)] {
            if (sheet)
                sheet->accept();
        };
        // The cast gives both branches of the conditional one type; a WDASetupView pointer and a
        // label pointer do not convert to each other.
        QWidget *wda = m_context.farm ? static_cast<QWidget *>(new WDASetupView(*m_context.farm, close, content))
                                      : words(QStringLiteral("This window was opened without the farm client."),
                                              Theme::sans(11), Theme::textSecondary, content);
        // The sheet's own width is wider than this column: here it takes the
        // column's width (its height stays), so the column stays inside the
        // wizard and no paragraph of it is cut at the right edge.
        wda->setMinimumWidth(0);
        wda->setMaximumWidth(QWIDGETSIZE_MAX);
        c->addWidget(outlined(wda, content));
        p.cards.append(wizardCard(9, QStringLiteral("Build and install WebDriverAgent"),
                                  QStringLiteral("The runner is not carried in this app \u2014 it is built and signed on THIS Mac "
                                                 "with your own Apple ID (free accounts re-sign every 7 days). The existing WDA "
                                                 "setup wizard runs here, unchanged."),
                                  content, page));
    }

    // Stage 10.
    {
        auto *content = new QWidget;
        QVBoxLayout *c = contentColumn(content);
        auto *paragraphs = new QVBoxLayout;
        paragraphs->setSpacing(6);
        paragraphs->addWidget(words(QStringLiteral("\u2022 The farm's caffeinate covers the display and idle sleep, but NOT a "
                                                   "closed lid. Staying awake with the lid closed on AC power is a system "
                                                   "setting: the button below asks macOS for your administrator password, then "
                                                   "reads the setting back."),
                                    Theme::sans(11), Theme::textSecondary, content));
        paragraphs->addWidget(words(QStringLiteral("\u2022 With FileVault on, after ANY reboot somebody must type the login "
                                                   "password once AT the Mac \u2014 SSH will not answer until then, and neither "
                                                   "will the farm. Automatic login at the console is what brings the phone "
                                                   "service back."),
                                    Theme::sans(11), Theme::textSecondary, content));
        c->addLayout(paragraphs);
        auto *row = new QHBoxLayout;
        // Both buttons start without text. The redraw() at the end of the constructor labels them
        // before the sheet is first shown.
        p.setAwake = button(QString(), content);
        connect(p.setAwake, &QPushButton::clicked, this, [m] { m->setKeepAwake(); });
        row->addWidget(p.setAwake);
        p.readAwake = button(QString(), content);
        connect(p.readAwake, &QPushButton::clicked, this, [m] { m->probeKeepAwake(); });
        row->addWidget(p.readAwake);
        row->addStretch(1);
        c->addLayout(row);
        p.awakeNote = words(QString(), Theme::sans(11), Theme::textSecondary, content);
        c->addWidget(p.awakeNote);
        p.awakeState = new SymbolLine(Theme::sans(11), content);
        c->addWidget(p.awakeState);
        // What the check found shows under its buttons, in view.
        p.scroll->keepInView(p.awakeNote);
        p.scroll->keepInView(p.awakeState);
        p.cards.append(wizardCard(10, QStringLiteral("Keep the Mac awake (and what a reboot costs)"),
                                  QStringLiteral("The portal only serves while this Mac is awake. Two honest facts the Air handoff "
                                                 "learned the hard way:"),
                                  content, page));
    }

    // The cards are added in the order they were appended, so what is on screen matches the stage
    // numbers and the indexes card() uses.
    for (QWidget *card : std::as_const(p.cards))
        column->addWidget(card);
    // Takes up any spare height, so the cards keep their natural size instead of being stretched
    // when the page is shorter than the view.
    column->addStretch(1);

    // Return belongs to "Done" alone.
    for (QPushButton *b : findChildren<QPushButton *>())
        if (b != done)
            b->setAutoDefault(false);

    // Connected before the first pass, so no change is missed between the two. The sheet is the
    // receiver, so the connection ends with it, while a job may keep the model alive and
    // signalling for longer.
    connect(m, &SetupWizardModel::changed, this, &SetupWizardView::redraw);
    redraw();
}

// Defined here because Parts is complete only in this file; a unique pointer to it could not be
// destroyed where the type is merely declared.
SetupWizardView::~SetupWizardView() = default;

// A key press reaches the dialog only after the focused widget has let it pass. Accepting it here
// ends its journey, so the default button is not pressed. Both the main and the keypad key are
// covered, and everything else, Escape among it, keeps the normal dialog behaviour.
void SetupWizardView::keyPressEvent(QKeyEvent *event) {
    // Closing drops everything the sheet holds, the only copy on screen of a
    // minted credential among it: Return in a field stays in the field.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && takesReturn(focusWidget())) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Setup can move on outside this window, for instance on the portal or on disk, without any signal
// from the model. Coming back to the sheet therefore repaints it, and the parts that read the disk
// during a pass catch up. The event also fires when the window loses activation, which the second
// condition filters out.
void SetupWizardView::changeEvent(QEvent *event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        redraw();
}

// Takes the stage number as printed on the badge, counting from one: 10 gives the entry at index
// 9, while 0 and 11 give null, which callers have to check.
QWidget *SetupWizardView::card(int number) const {
    return number >= 1 && number <= m_parts->cards.size() ? m_parts->cards.at(number - 1) : nullptr;
}

// Does nothing for a number without a card.
void SetupWizardView::scrollToCard(int number) {
    if (QWidget *c = card(number)) {
        // Positions are valid only after pending layout work has run; on a sheet just built or
        // changed, the card's y could still be an old value. The outer layout goes first because
        // it sets the size of the scroll area, and the page is laid out within that.
        layout()->activate();
        m_parts->scroll->widget()->layout()->activate();
        // Cards are direct children of the page, so y() is already a scroll position. Taking off
        // 20 leaves the usual gap above: a card at 420 scrolls to 400. The scroll bar limits the
        // value to its range, so the last cards stop at the end of the page.
        m_parts->scroll->verticalScrollBar()->setValue(c->y() - 20);
    }
}

// Runs at the end of the constructor, on each change signal and when the window becomes active.
// Each pass works out every state from the getters instead of tracking what happened, so it may
// run at any time and any number of times. A new control needs its line here, or it keeps the
// state it was built with.
void SetupWizardView::redraw() {
    Parts &p = *m_parts;
    SetupWizardModel &m = *m_model;

    // Strip: every row but the registration row is read afresh.
    const QList<SetupWizardModel::StripRow> rows = m.stripRows();
    for (qsizetype i = 0; i < rows.size() && i < p.stripRows.size(); ++i) {
        const SetupWizardModel::StripRow &row = rows.at(i);
        Parts::StripRow &r = p.stripRows[i];
        r.icon->setPixmap(Icons::pixmap(row.done ? QStringLiteral(SYM("checkmark.circle.fill")) : QStringLiteral(SYM("circle.dashed")),
                                        row.done ? Theme::ready : Theme::textSecondary, 12, devicePixelRatioF()));
        r.title->setText(row.title);
        const QString detail = row.detail.value_or(QString());
        // Cut in the middle to 360 pixels, so the start and the end of a path or an id both stay
        // readable.
        r.detail->setText(TextLabel::elided(detail, r.detail->font(), 360, Qt::ElideMiddle));
        // Tooltips interpret text that looks like markup. Converting it first shows the characters
        // literally and still lets a long line wrap. An empty detail gets an empty tooltip, which
        // means none.
        r.detail->setToolTip(detail.isEmpty() ? QString()
                                              : Qt::convertFromPlainText(ShownText::capped(detail), Qt::WhiteSpaceNormal));
        reveal(r.detail, !detail.isEmpty());
    }

    // Stage 1.
    const bool staged = WizardTools::staged(m.supportRoot());
    // One of three things shows, whatever the combination: the button when the build can supply
    // the tools and they are not in place, the "already there" line when they are, and the "no
    // payload" line when neither holds. With a payload and nothing staged only the button is
    // visible; once staging has succeeded, the line takes its place.
    reveal(p.stage, m.installable() && !staged);
    p.stage->setText(m.staging() ? QStringLiteral("Staging\u2026") : QStringLiteral("Stage from the app bundle"));
    p.stage->setEnabled(!m.staging());
    reveal(p.stagedLine, !(m.installable() && !staged) && staged);
    reveal(p.noPayload, !m.installable() && !staged);
    reveal(p.stagingResult, m.stagingResult().has_value());
    if (m.stagingResult()) {
        // A copy that succeeded without a fingerprint comparison gets the warning symbol and
        // colour instead of the check mark. An absent check phrase does not equal this one, so it
        // counts as the ordinary success.
        const bool unchecked = m.stagingCheck() == WizardPhrase::of(K::notFingerprinted);
        p.stagingResult->set(unchecked ? QStringLiteral(SYM("exclamationmark.triangle.fill")) : QStringLiteral(SYM("checkmark.circle.fill")),
                             m.stagingResult()->text(), unchecked ? Theme::restarting : Theme::ready);
    }
    setPhrase(p.stagingCheck, m.stagingCheck());
    setPhrase(p.stagingError, m.stagingError());

    // Stage 2.
    const bool offered = m.probeOffered();
    reveal(p.probe, offered);
    reveal(p.noFarm, !offered);
    // Three labels in order of precedence: a running probe, then a report that already exists,
    // then the first offer. The report stays on screen during a repeat probe for as long as the
    // model keeps it.
    p.probe->setText(m.probing() ? QStringLiteral("Probing\u2026")
                                 : m.doctor() ? QStringLiteral("Re-probe") : QStringLiteral("Probe this Mac"));
    // Probing and repairing shut each other out, here and on the repair buttons further down, so a
    // report is not read while a repair is changing what it measures.
    p.probe->setEnabled(!m.probing() && !m.fixing());
    // Needs a report that is present and empty. Without a report this line stays hidden and the
    // note below may speak instead.
    reveal(p.noItems, m.doctor() && m.doctor()->items.isEmpty());
    // Rows are rebuilt only for a different report. The progress of a repair is applied to the
    // existing buttons after this block, so a click does not replace the button that was clicked.
    if (m.doctor() != p.drawnDoctor) {
        p.drawnDoctor = m.doctor();
        // Emptied before the rows go, since the pairs point at buttons inside them.
        p.fixButtons.clear();
        // Only the rows themselves are collected; their contents are destroyed with them. Hiding
        // removes them from view at once, and the deletion waits for the event loop because a
        // redraw can run inside the click of one of these very buttons, whose object must survive
        // until its signal has returned.
        for (QWidget *old : p.doctorRows->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            old->hide();
            old->deleteLater();
        }
        if (m.doctor()) {
            for (const FarmDoctorReport::Item &item : m.doctor()->items) {
                auto *row = new QWidget(p.doctorRows);
                Surface::apply(row, Theme::bgBase, 10, Theme::bgBase);
                auto *h = new QHBoxLayout(row);
                h->setContentsMargins(8, 8, 8, 8);
                h->setSpacing(8);
                auto *icon = new QLabel(row);
                icon->setPixmap(Icons::pixmap(SetupWizardModel::symbol(item.state), SetupWizardModel::color(item.state), 14,
                                              devicePixelRatioF()));
                h->addWidget(icon, 0, Qt::AlignTop);
                auto *col = new QVBoxLayout;
                col->setSpacing(2);
                auto *line = new QHBoxLayout;
                line->setSpacing(6);
                // The farm doctor's words, one line each.
                line->addWidget(new ElidingLabel(item.name, Theme::sans(12, QFont::Medium), Theme::textPrimary, row), 1);
                if (!item.version.isEmpty())
                    line->addWidget(new ElidingLabel(item.version, Theme::mono(11), Theme::textSecondary, row), 1);
                // The state comes from the farm's report, so it is forced onto one line and
                // limited to 32 before it is shown. Symbol and colour come from the same string
                // through the model's static helpers, which keeps the three in step.
                line->addWidget(TextLabel::make(ShownText::oneLine(item.state, 32), Theme::mono(10, QFont::DemiBold),
                                                SetupWizardModel::color(item.state), row));
                line->addStretch(1);
                col->addLayout(line);
                // The sentence is chosen by the state and not taken from the report, so wording
                // from outside does not end up in the explanation.
                col->addWidget(words(WizardPhrase::doctor(item.state).text(), Theme::sans(11), Theme::textSecondary, row));
                // An item that is fine gets nothing more. One that is not gets either a repair
                // button or, when the report names no repair, a sentence saying so.
                if (!item.ok) {
                    if (item.fix.isEmpty()) {
                        col->addWidget(words(WizardPhrase::of(K::itemNoFix).text(), Theme::sans(10), Theme::textSecondary, row));
                    } else {
                        QPushButton *fix = button(QStringLiteral("Fix"), row);
                        fix->setFont(Theme::sans(12));
                        SetupWizardModel *model = &m;
                        // The handler takes its own copy of the item. The loop variable refers
                        // into the model's report, which a later probe replaces while this button
                        // may still exist.
                        connect(fix, &QPushButton::clicked, this, [model, item] { model->runFix(item); });
                        col->addWidget(fix, 0, Qt::AlignLeft);
                        p.fixButtons.append({item.name, fix});
                    }
                }
                h->addLayout(col, 1);
                p.doctorRows->layout()->addWidget(row);
            }
        }
    }
    // Applied on every pass to whatever buttons exist. The running repair is matched by item name,
    // so two items of the same name would both read "Fixing…". All the buttons are off while any
    // repair or probe runs, not just the one in progress.
    for (const auto &[name, fix] : std::as_const(p.fixButtons)) {
        fix->setText(m.fixing() == name ? QStringLiteral("Fixing\u2026") : QStringLiteral("Fix"));
        fix->setEnabled(!m.fixing() && !m.probing());
    }
    // A report outranks the note: once there is one, the note stays hidden even if the model still
    // holds it.
    setPhrase(p.doctorNote, m.doctor() ? std::nullopt : m.doctorNote());
    setPhrase(p.fixNote, m.fixNote());

    // Stage 4: the registration-state panel, redrawn when what it shows changed.
    const std::optional<SetupResume::RegistrationResume> &resume = m.registrationResume();
    // Looked up only in the one state whose text names it, because the lookup goes to the
    // credential on disk and redraw() runs often.
    const std::optional<QString> storedId =
        resume && resume->kind == RK::storedUnrecorded ? m.storedMachineId() : std::nullopt;
    // A text made of everything the panel's content depends on. Before the disk has been read it
    // is "-1|0|0|", and turning on the second registration changes the first 0 to 1. Whatever the
    // panel is made to show in future must be added here, or the panel keeps its old content when
    // only that value changes.
    QString panelKey = QString::number(resume ? int(resume->kind) : -1) + u'|' + QString::number(m.allowAnotherMachine()) +
                       u'|' + QString::number(m.verifyingStored()) + u'|' + storedId.value_or(QString());
    // Appends the whole record in encoded form, so a change to any encoded field, such as a
    // machine name, also redraws the panel.
    if (resume && resume->record)
        panelKey += u'|' + QString::fromUtf8(SetupResume::encode(*resume->record));
    if (panelKey != p.drawnPanel) {
        p.drawnPanel = panelKey;
        for (QWidget *old : p.panel->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            old->hide();
            old->deleteLater();
        }
        // The cast relies on the constructor having given this widget a vertical layout through
        // contentColumn().
        QVBoxLayout *pc = static_cast<QVBoxLayout *>(p.panel->layout());
        const std::optional<SetupResumeRecord> record = resume ? resume->record : std::nullopt;
        // The headings and notes here carry the machine's and the
        // organisation's names, from outside and often one long word: they
        // break such a word anywhere rather than widen the column.
        const auto heading = [&](const QString &symbol, const QString &text, const QColor &color) {
            auto *line = new SymbolLine(Theme::sans(12, QFont::Medium), p.panel, false, true);
            line->set(symbol, text, color);
            pc->addWidget(line);
        };
        // A note that names a machine or an organisation is selectable, so the id can be copied to
        // compare it on the portal. Plain warnings use the simpler label.
        const auto body = [&](const QString &text, const QColor &color, bool selectable) {
            if (!selectable) {
                pc->addWidget(new WrapLabel(text, Theme::sans(11), color, p.panel));
                return;
            }
            auto *note = new WrappingText(Theme::sans(11), color, p.panel);
            note->setPlain(text);
            pc->addWidget(note);
        };
        // The click handlers below copy this pointer because they run long after the pass has
        // ended. The small builder functions capture local variables by reference and must not be
        // stored, since they are used only within this block.
        SetupWizardModel *model = &m;
        const auto verifyButton = [&](QHBoxLayout *row) {
            QPushButton *verify = button(model->verifyingStored() ? QStringLiteral("Checking\u2026")
                                                                  : QStringLiteral("Verify against the control plane"),
                                         p.panel);
            verify->setObjectName(QStringLiteral("verify"));
            // The text and the enabled state are set when the button is built, not on each pass.
            // That works because the verifying flag is part of the panel's key, so a change of it
            // rebuilds the button.
            verify->setEnabled(!model->verifyingStored());
            connect(verify, &QPushButton::clicked, this, [model] { model->verifyStoredRegistration(); });
            row->addWidget(verify);
        };
        const auto switchButton = [&](QHBoxLayout *row) {
            QPushButton *toggle = button(model->allowAnotherMachine() ? QStringLiteral("Hide")
                                                                      : QStringLiteral("Register another machine anyway\u2026"),
                                         p.panel);
            toggle->setObjectName(QStringLiteral("anotherMachine"));
            toggle->setFont(Theme::sans(12));
            connect(toggle, &QPushButton::clicked, this, [model] { model->toggleAnotherMachine(); });
            row->addWidget(toggle);
        };
        // Puts the requested buttons in one row. When the user has opened the way to a second
        // registration, the consequences are spelled out right under the switch that opened it.
        const auto controls = [&](bool verify, bool toggle) {
            auto *holder = new QWidget(p.panel);
            auto *row = new QHBoxLayout(holder);
            row->setContentsMargins(0, 0, 0, 0);
            if (verify)
                verifyButton(row);
            if (toggle)
                switchButton(row);
            row->addStretch(1);
            pc->addWidget(holder);
            if (toggle && model->allowAnotherMachine())
                pc->addWidget(words(QStringLiteral("Registering again mints a SECOND machine row \u2014 the old one should be "
                                                   "removed on the portal's machines page first. The new credential replaces "
                                                   "the stored one."),
                                    Theme::sans(11), Theme::restarting, p.panel));
        };
        // No value means the disk has not been read yet, so nothing is claimed. A fresh Mac adds
        // nothing either: the register button further down is all it needs.
        if (resume) {
            switch (resume->kind) {
            case RK::fresh:
                break;
            case RK::registered: {
                heading(QStringLiteral(SYM("checkmark.circle.fill")),
                        record && record->machineName ? QStringLiteral("This Mac is registered as ") + ShownText::inSentence(*record->machineName)
                                                      : QStringLiteral("This Mac is registered"),
                        Theme::ready);
                // Prefers the organisation's name, then its id, then a question mark. A record
                // with the id "org-7" and no name reads "in org-7". A missing record ends at the
                // question mark as well, so an incomplete record still gives a full sentence.
                const QString org = record && record->orgName ? *record->orgName
                                    : record && record->orgId ? *record->orgId
                                                              : QStringLiteral("?");
                body(QStringLiteral("Machine ") +
                         ShownText::inSentence(label(record ? record->machineId : std::nullopt, QStringLiteral("?"))) +
                         QStringLiteral(" in ") + ShownText::inSentence(org) +
                         QStringLiteral("; its credential is stored privately in the app's support folder. Nothing re-registers "
                                        "on relaunch: registering mints a NEW machine row every time, so a completed "
                                        "registration is never re-run automatically."),
                     Theme::textSecondary, true);
                controls(true, true);
                break;
            }
            case RK::unstored:
                // Two different interruptions share this state. With a machine id, the control
                // plane answered and only the credential was not kept. Without an id, but with the
                // credential marked as not saved, the request went out and its result is unknown.
                // Verification is offered in neither case, because there is no stored credential
                // to verify with; the switch for another machine stays available.
                if (record && record->machineId) {
                    heading(QStringLiteral(SYM("exclamationmark.triangle.fill")),
                            QStringLiteral("A machine was registered but its credential was never stored on this Mac"),
                            Theme::restarting);
                    body(QStringLiteral("Machine ") + ShownText::inSentence(*record->machineId) +
                             QStringLiteral(" exists at the control plane, but the minted secret \u2014 which is shown ONCE "
                                            "\u2014 was not saved before setup stopped. An owner's next sign-in re-issues its "
                                            "credential; registering again would make a second machine row."),
                         Theme::quarantined, true);
                    controls(false, true);
                } else if (record && record->credentialSaved == false) {
                    heading(QStringLiteral(SYM("exclamationmark.triangle.fill")),
                            QStringLiteral("A registration from this Mac did not finish"), Theme::restarting);
                    body(QStringLiteral("The request was sent, and whether the control plane made a machine is unknown. "
                                        "Check the machines on the portal before registering another."),
                         Theme::quarantined, true);
                    controls(false, true);
                }
                break;
            case RK::storedUnrecorded:
                // A credential exists, so verification can be offered here, unlike in the unstored
                // state. If the id cannot be read from the file, a question mark stands in for it.
                heading(QStringLiteral(SYM("questionmark.circle")),
                        QStringLiteral("A credential is stored on this Mac without a resume record"), Theme::restarting);
                body(QStringLiteral("The stored file names machine ") + ShownText::inSentence(storedId.value_or(QStringLiteral("?"))) +
                         QStringLiteral(" \u2014 pasted before this wizard recorded its state, or the record was deleted. "
                                        "Verify it below before trusting it; registering mints a NEW machine."),
                     Theme::textSecondary, true);
                controls(true, true);
                break;
            case RK::recordUnreadable:
                // The only warning state without any buttons. As nobody can tell whether a machine
                // exists, the panel gives no way to override the block.
                heading(QStringLiteral(SYM("exclamationmark.triangle.fill")),
                        QStringLiteral("The setup resume record could not be read"), Theme::restarting);
                body(QStringLiteral("Registration state on this Mac is unknown, so nothing re-registers. The system log "
                                    "names the record; remove it only if you are sure no machine was registered from this "
                                    "Mac, then run setup again."),
                     Theme::quarantined, false);
                break;
            }
        }
        reveal(p.panel, pc->count() > 0);
    }

    // Stage 4: memberships.
    reveal(p.busyRow, m.checkingMemberships());
    setPhrase(p.membershipError, m.membershipError());
    reveal(p.recheckAfterError, m.membershipError().has_value());
    const std::optional<QList<OrgRegistration::Membership>> &memberships = m.memberships();
    // Rebuilding would throw away the name field someone may be typing in, so it happens only when
    // the list has really changed. Going from none to an empty list counts as a change but builds
    // no rows; the separate block for the empty case covers that.
    if (memberships != p.drawnMemberships) {
        p.drawnMemberships = memberships;
        // Emptied first, for the same reason as the repair buttons: the entries point into rows
        // about to be deleted.
        p.owners.clear();
        for (QWidget *old : p.memberRows->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            old->hide();
            old->deleteLater();
        }
        for (const OrgRegistration::Membership &membership : memberships.value_or(QList<OrgRegistration::Membership>())) {
            // An exact, case-sensitive match. Any other role gets an explanation in place of the
            // name field and the button.
            const bool owner = membership.role == QLatin1String("owner");
            auto *row = new QWidget(p.memberRows);
            Surface::apply(row, Theme::bgBase, 10, Theme::bgBase);
            QVBoxLayout *rc = contentColumn(row, 6);
            rc->setContentsMargins(8, 8, 8, 8);
            auto *head = new QHBoxLayout;
            head->setSpacing(6);
            auto *icon = new QLabel(row);
            icon->setPixmap(Icons::pixmap(owner ? QStringLiteral(SYM("checkmark.seal.fill")) : QStringLiteral(SYM("person.crop.circle")),
                                          owner ? Theme::ready : Theme::textSecondary, 14, devicePixelRatioF()));
            head->addWidget(icon);
            // The portal's names, of any length and often one word: cut with
            // an ellipsis and whole on hover rather than widen the column.
            head->addWidget(new ElidingLabel(membership.orgName.value_or(QStringLiteral("Organisation")),
                                             Theme::sans(12, QFont::Medium), Theme::textPrimary, row));
            auto *role = new ElidingLabel(membership.role, Theme::mono(10, QFont::DemiBold), Theme::textSecondary, row);
            // A role is a word ("owner"): the name gives way before it does.
            role->setMinimumWidth(std::min(role->sizeHint().width(), 120));
            head->addWidget(role);
            head->addStretch(1);
            rc->addLayout(head);
            QLabel *id = new ElidingLabel(membership.orgId, Theme::mono(10), Theme::textSecondary, row);
            id->setTextInteractionFlags(Qt::TextSelectableByMouse);
            rc->addWidget(id);
            if (owner) {
                // The braces set all four pointers to null until they are assigned.
                Parts::OwnerSection s{};
                s.name = new BoundedLineEdit(row);
                s.name->setPlaceholderText(QStringLiteral("Machine name (defaults to this Mac's host name)"));
                s.name->setValue(m.machineName());
                SetupWizardModel *model = &m;
                connect(s.name, &BoundedLineEdit::valueEdited, this,
                        [model](const QString &text) { model->setMachineName(text); });
                rc->addWidget(s.name);
                s.reg = button(QStringLiteral("Register this machine"), row);
                s.reg->setObjectName(QStringLiteral("register"));
                // Copies for the click handler. `membership` refers into the model's list, which a
                // re-check can replace while the button is still there, and the handler must
                // register with the organisation this row was drawn for.
                const QString orgId = membership.orgId;
                const std::optional<QString> orgName = membership.orgName;
                connect(s.reg, &QPushButton::clicked, this, [model, orgId, orgName] { model->registerMachine(orgId, orgName); });
                rc->addWidget(s.reg, 0, Qt::AlignLeft);
                s.blocked = words(QStringLiteral("This Mac already has a machine (or a registration that did not finish) "
                                                 "\u2014 the button is off so nothing re-mints. Use \u201cRegister another "
                                                 "machine anyway\u2026\u201d for the explicit second mint."),
                                  Theme::sans(10), Theme::textSecondary, row);
                rc->addWidget(s.blocked);
                s.outcome = words(QString(), Theme::sans(11), Theme::quarantined, row);
                rc->addWidget(s.outcome);
                p.owners.append(s);
            } else {
                rc->addWidget(words(QStringLiteral("An operator's machine credential is minted by their owner (on their Mac's "
                                                   "wizard, or the portal) and pasted below \u2014 machine registration is "
                                                   "owner-gated at the control plane (HTTP 403 otherwise)."),
                                    Theme::sans(11), Theme::textSecondary, row));
            }
            p.memberRows->layout()->addWidget(row);
        }
    }
    // The model has one machine name, one busy flag and one outcome for the whole stage, so an
    // account that owns several organisations sees the same name, block and note in each of its
    // rows. What is typed in one row reaches the others on the next pass.
    for (const Parts::OwnerSection &s : std::as_const(p.owners)) {
        // Written only on a difference. Replacing the text of a line edit moves the cursor to its
        // end, so writing on each pass would make the cursor jump while someone types in the
        // middle of the name.
        if (s.name->value() != m.machineName())
            s.name->setValue(m.machineName());
        s.reg->setText(m.registering() ? QStringLiteral("Registering\u2026") : QStringLiteral("Register this machine"));
        // Being blocked and being busy both turn the button off, but only the block brings up the
        // explanation; a running registration shows in the button's own text.
        s.reg->setEnabled(!m.registrationBlocked() && !m.registering());
        reveal(s.blocked, m.registrationBlocked());
        setPhrase(s.outcome, m.registrationNote());
        // One phrase means success; any other outcome is coloured as a problem.
        recolor(s.outcome, m.registrationNote() == WizardPhrase::of(K::registered) ? Theme::ready : Theme::quarantined);
    }
    // Needs a list that was read and came back empty. Before the first read there is no list, and
    // claiming that the account has no membership would be wrong.
    reveal(p.emptyBlock, memberships && memberships->isEmpty());
    p.recheckEmpty->setText(m.checkingMemberships() ? QStringLiteral("Checking\u2026") : QStringLiteral("Re-check"));
    p.recheckEmpty->setEnabled(!m.checkingMemberships());
    // The first offer only. It goes away once a list, an error or a running read exists, and the
    // other states have their own controls.
    reveal(p.checkMemberships, !memberships && !m.membershipError() && !m.checkingMemberships());

    reveal(p.issued, m.issuedCredential().has_value());
    // Without a credential the text is emptied too, not merely hidden with its box.
    p.issuedText->setPlain(m.issuedCredential().value_or(QString()));
    reveal(p.verified, m.verifiedMachine().has_value());
    // The name falls back to the id when the control plane returned an empty one. Without a
    // verified machine the old texts stay as they are, as their block is hidden.
    if (const std::optional<OrgRegistration::MachineRow> &row = m.verifiedMachine()) {
        p.verifiedName->setPlain(QStringLiteral("The control plane knows this machine: ") +
                                 ShownText::inSentence(row->name.isEmpty() ? row->id : row->name));
        p.verifiedOrg->setPlain(QStringLiteral("In organisation: ") + ShownText::inSentence(row->orgId));
    }
    setPhrase(p.verificationNote, m.verificationNote());
    // Carries a change the model made itself, such as a cleared credential, into the field. While
    // someone types, both sides are already equal and the field is left alone.
    if (p.paste->value() != m.machineCredential())
        p.paste->setValue(m.machineCredential());
    p.save->setEnabled(m.pasteEnabled());
    setPhrase(p.machineMessage, m.machineMessage());
    // Two outcomes count as success, since in both the credential was stored; the second says only
    // that the record beside it was not written. The remaining messages use the failure colour.
    const bool savedOk = m.machineMessage() == WizardPhrase::of(K::saved) ||
                         m.machineMessage() == WizardPhrase::of(K::savedUnrecorded);
    recolor(p.machineMessage, savedOk ? Theme::ready : Theme::quarantined);

    // Stage 5.
    p.tunnel->setPlain(m.tunnelStatus());

    // Stage 6.
    const SetupWizardModel::FreshCard fresh = m.freshCard();
    reveal(p.freshForm, fresh.form);
    if (p.freshEmail->value() != m.freshEmail())
        p.freshEmail->setValue(m.freshEmail());
    const bool busy = m.freshModel().stage().busy();
    p.freshButton->setText(busy ? QStringLiteral("Writing\u2026") : QStringLiteral("Write fresh config"));
    p.freshButton->setEnabled(m.freshButtonEnabled());
    reveal(p.freshCheck, fresh.checkLine);
    using FS = SetupWizardModel::FreshStatus;
    reveal(p.freshStatus, fresh.status != FS::none);
    // Turns only during the two phases in which work is going on; the finished and failed states
    // show their sentence without it.
    reveal(p.freshSpinner, fresh.status == FS::writing || fresh.status == FS::restarting);
    // Lists each state without a default, so a compiler can warn when a new one is added and not
    // handled here. With no status the row is hidden and its old text does not matter.
    switch (fresh.status) {
    case FS::none:
        break;
    case FS::writing:
        p.freshLine->setText(QStringLiteral("Writing the fresh config\u2026"));
        recolor(p.freshLine, Theme::textSecondary);
        break;
    case FS::restarting:
        p.freshLine->setText(QStringLiteral("Restarting the farm so the portal gate re-runs\u2026"));
        recolor(p.freshLine, Theme::textSecondary);
        break;
    case FS::awaitingSignUp:
        p.freshLine->setText(QStringLiteral("Fresh config written and the farm restarted. Sign up on the portal with ") +
                             ShownText::inSentence(m.freshAddress()) +
                             QStringLiteral(" \u2014 the allowlist already binds that address as the owner."));
        recolor(p.freshLine, Theme::ready);
        break;
    case FS::notWritten:
        p.freshLine->setText(QStringLiteral("The fresh config was not written \u2014 the reason is in the system log."));
        recolor(p.freshLine, Theme::quarantined);
        break;
    // Kept apart from the failed write because the situation differs: the file is already in place
    // and only the restart is outstanding.
    case FS::restartFailed:
        p.freshLine->setText(QStringLiteral("The fresh config was written, but the farm did not restart, so the portal "
                                            "stays down until it restarts \u2014 the system log has the reason."));
        recolor(p.freshLine, Theme::quarantined);
        break;
    case FS::otherStage:
        p.freshLine->setText(QStringLiteral("The owner setup above finished its own way; nothing more to do here."));
        recolor(p.freshLine, Theme::textSecondary);
        break;
    }

    // Stage 7.
    p.install->setText(m.installing() ? QStringLiteral("Installing\u2026") : QStringLiteral("Install the farm"));
    p.install->setEnabled(m.installEnabled());
    p.restart->setText(m.restarting() ? QStringLiteral("Restarting\u2026") : QStringLiteral("Restart the phone service"));
    // Depends on nothing but its own job, whereas the install button asks the model for its
    // conditions.
    p.restart->setEnabled(!m.restarting());
    // The order matters: a build without a payload says so even when the tools are already in the
    // support folder. Only a build that could install goes on to the question of whether they are
    // staged.
    if (!m.installable())
        p.daemonExplain->setText(QStringLiteral("This build carries no farm payload to install (the executable was built on "
                                                "its own, or the bundle's build script did not stage it)."));
    else if (staged)
        p.daemonExplain->setText(QStringLiteral("The farm and its MCP tools are in place. Installing never copies over the "
                                                "farm in the app's support folder; it registers the phone service from there "
                                                "and starts it, and refuses while a phone service is already running."));
    else
        p.daemonExplain->setText(QStringLiteral("Stage the bundled tools (stage 1) first: the install starts the farm from "
                                                "the app's support folder, so it needs the farm and its MCP tools there."));
    setPhrase(p.daemonMessage, m.daemonMessage());
    // Handled by hand because this failure is a FarmPhrase, which setPhrase() does not accept.
    reveal(p.installFailure, m.installFailure().has_value());
    if (m.installFailure())
        TextLabel::setShown(p.installFailure, m.installFailure()->text());

    // Stage 10.
    p.setAwake->setText(m.settingKeepAwake() ? QStringLiteral("Asking macOS\u2026")
                                             : QStringLiteral("Keep awake with the lid closed\u2026"));
    // Changing and reading the setting exclude each other, so a check cannot report a value from
    // the middle of a change. The read button below uses the same condition.
    p.setAwake->setEnabled(!m.settingKeepAwake() && !m.probingKeepAwake());
    // After any read, a failed one too (whose note says "Press Re-check"),
    // the button reads again.
    p.readAwake->setText(m.probingKeepAwake()      ? QStringLiteral("Checking\u2026")
                         : m.keepAwakeReadBefore() ? QStringLiteral("Re-check")
                                                   : QStringLiteral("Check current setting"));
    p.readAwake->setEnabled(!m.settingKeepAwake() && !m.probingKeepAwake());
    setPhrase(p.awakeNote, m.keepAwakeNote());
    // Only a confirmed change is neutral; every other note here is coloured as something to look
    // at.
    recolor(p.awakeNote, m.keepAwakeNote() == WizardPhrase::of(K::keepAwakeSet) ? Theme::textSecondary : Theme::restarting);
    reveal(p.awakeState, m.keepAwake().has_value());
    if (m.keepAwake()) {
        // Just this one word counts as protected. Any other value, an unknown one included,
        // produces the warning, so doubt is never shown as good news. Without a value the line is
        // hidden.
        if (*m.keepAwake() == QLatin1String("protected"))
            p.awakeState->set(QStringLiteral(SYM("checkmark.circle.fill")), QStringLiteral("Lid-close sleep is disabled on AC power."),
                              Theme::ready);
        else
            p.awakeState->set(QStringLiteral(SYM("exclamationmark.triangle.fill")),
                              QStringLiteral("Lid-close sleep is NOT disabled \u2014 the farm sleeps when the lid closes on AC."),
                              Theme::restarting);
    }
}

namespace SetupWizard {

// Returns a sheet that is already visible, without waiting for it to be closed. The sheet deletes
// itself when it closes, so a caller that keeps the pointer needs a guarded one. The local shared
// pointer ends with this function; after that the sheet and any running jobs keep the model alive.
SetupWizardView *open(QWidget *parent, const SetupWizardContext &context) {
    // The wizard's requests outlive any one sheet: a registration may still
    // be waiting for its answer after the sheet closed. They go to the
    // machine link's peers, through its transfers.
    std::shared_ptr<SetupWizardModel> model =
        SetupWizardModel::make(SetupWizardPorts::live(context.publish, Transfers::of(Peer::machineLink)));
    auto *view = new SetupWizardView(model, context, parent);
    view->setAttribute(Qt::WA_DeleteOnClose);
    // Must come before show(), because a window already on screen does not take up a change of
    // modality.
    view->setModal(true);
    view->show();
    // Last on purpose: the sheet is connected and on screen, so each change the first read signals
    // is drawn as it happens. The returned task is dropped and the read runs on by itself.
    model->appear();
    return view;
}

} // namespace SetupWizard

} // namespace tovrel

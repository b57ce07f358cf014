/*
 * Builds the settings page as one scrolling column of titled cards and keeps it in step with a
 * SettingsModel. The constructor makes the model from the ports it is given, has a build method
 * fill each card, then connects the model's changed signal to sync() and calls sync() once itself.
 * Clicks and edits go into the model; sync() and its two helpers copy the model's state back into
 * the widgets. They ask for widgets by the object names set in the builders, so the names on both
 * sides have to match, and the builders have to run before the first sync().
 */
#include "settings/SettingsView.h"

#include "core/ShownText.h"
#include "settings/UpdateDriver.h"

#include "design/BoundedLineEdit.h"
#include "design/ButtonStyles.h"
#include "design/Chrome.h"
#include "design/ElidingLabel.h"
#include "design/Icons.h"
#include "design/LiveDot.h"
#include "design/SectionLabel.h"
#include "design/SteadyScrollArea.h"
#include "design/Surface.h"
#include "design/SwitchToggle.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "design/Wordmark.h"
#include "design/WrapLabel.h"
#include "farmviews/DisconnectedBanner.h"
#include "farmservice/WDASetupView.h"
#include "machinelink/PortalSetupSection.h"
#include "platform/Desktop.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace tovrel {

namespace {

QFont small() { return Theme::sans(11); }
QFont fine() { return Theme::sans(10); }

// Appends a wrapping label to the parent's layout, so the parent must already have one. The label
// starts empty: fixed wording is set once by the builder, changing text later by sync() under the
// given name. Selectable is for text a user may want to copy, such as an error or a receipt.
QLabel *line(QWidget *parent, const QString &name, const QFont &font, const QColor &color, bool selectable = false) {
    QLabel *label = TextLabel::make(QString(), font, color, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    parent->layout()->addWidget(label);
    return label;
}

// The label gets an empty object name because its text is fixed and sync() never has to find it.
QLabel *explanation(QWidget *parent, const QString &text) {
    QLabel *label = line(parent, QString(), small(), Theme::textSecondary);
    label->setText(text);
    return label;
}

// A label on the leading side, its value (or any content) on the trailing side.
QWidget *labelled(QWidget *parent, const QString &name, const QString &title, QWidget *content) {
    // The row is named after the content plus "Row", so sync() can hide title and value together:
    // "bearer" gives "bearerRow". The content may arrive without a parent; the row takes it over
    // and so owns it from here on.
    auto *row = new QWidget(parent);
    row->setObjectName(name + QStringLiteral("Row"));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(16);
    h->addWidget(TextLabel::make(title, Theme::sans(13), Theme::textPrimary, row), 0, Qt::AlignTop);
    // The stretch takes the spare width between title and content, which pushes the content to the
    // trailing edge at its own size instead of widening it.
    h->addStretch(1);
    content->setParent(row);
    h->addWidget(content, 0, Qt::AlignRight | Qt::AlignVCenter);
    parent->layout()->addWidget(row);
    return row;
}

QLabel *labelledText(QWidget *parent, const QString &name, const QString &title, const QFont &font = Theme::sans(13),
                     const QColor &color = Theme::textPrimary) {
    // Made without a parent because labelled() below hands it to the new row. The name goes on the
    // value, not the row, so a lookup by the plain name gives the label whose text changes.
    QLabel *value = TextLabel::make(QString(), font, color, nullptr);
    value->setObjectName(name);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    labelled(parent, name, title, value);
    return value;
}

QPushButton *button(QWidget *parent, const QString &name, const QString &title) {
    auto *b = new QPushButton(title, parent);
    b->setObjectName(name);
    // The holder with its trailing stretch keeps the button at its natural width on the left;
    // placed straight into the card's vertical layout it could be drawn out across the card. To
    // hide such a button without leaving a gap, hide the holder, which is the button's
    // parentWidget().
    auto *holder = new QWidget(parent);
    auto *h = new QHBoxLayout(holder);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(b);
    h->addStretch(1);
    b->setParent(holder);
    parent->layout()->addWidget(holder);
    return b;
}

// Returns the layout rather than the holder, so callers add their controls straight to it. Widgets
// added this way may be created without a parent: the layout gives them the holder as theirs.
QHBoxLayout *row(QWidget *parent, const QString &name, int spacing) {
    auto *holder = new QWidget(parent);
    holder->setObjectName(name);
    auto *h = new QHBoxLayout(holder);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(spacing);
    parent->layout()->addWidget(holder);
    return h;
}

// A run of rows inside a section that shows or hides as one.
QWidget *block(QWidget *card, const QString &name, int spacing) {
    // Rows added to the returned widget land in its own layout, so hiding the block takes their
    // spacing out of the card as well. The helpers above accept a block as parent just as they
    // accept a card.
    auto *w = new QWidget(card);
    w->setObjectName(name);
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(spacing);
    card->layout()->addWidget(w);
    return w;
}

void showIf(QWidget *w, bool on) {
    if (w)
        w->setVisible(on);
}

// Versions, notes and reasons come from the feed, the farm and the disk: cut
// as every label of outside text is.
void setText(QLabel *label, const QString &text) {
    if (label)
        TextLabel::setShown(label, text);
}

// Handles the styles without a default case, so a compiler that warns about unhandled enum values
// points here when a style is added. The secondary style leaves the switch and shares the final
// return.
QColor versionColor(SettingsModel::VersionText::Style style) {
    switch (style) {
    case SettingsModel::VersionText::Style::plain:
        return Theme::textPrimary;
    case SettingsModel::VersionText::Style::failed:
        return Theme::quarantined;
    case SettingsModel::VersionText::Style::secondary:
        break;
    }
    return Theme::textSecondary;
}

void showVersion(QLabel *label, const SettingsModel::VersionText &v) {
    setText(label, v.text);
    // A plain version is shown at the 13 point size of the other values; a failed or secondary
    // text drops to 10 points, since it stands in for a version rather than being one. Font and
    // colour are both set on each call because the same label moves between styles as the model
    // changes.
    label->setFont(v.style == SettingsModel::VersionText::Style::plain ? Theme::sans(13) : fine());
    TextLabel::setColor(label, versionColor(v.style));
}

} // namespace

// The model is created before the body runs because the builders already read ports and start
// values from it. As a child of the view it is destroyed along with it.
SettingsView::SettingsView(SettingsModel::Ports ports, QWidget *parent)
    : QWidget(parent), m_model(new SettingsModel(std::move(ports), this)) {
    setObjectName(QStringLiteral("SettingsView"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new SteadyScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With no horizontal scroll bar, content wider than the window cannot be reached by scrolling,
    // which is why long outside text on this page is wrapped, capped or elided.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    // A readable column on the left of however wide the window is.
    auto *holder = new QWidget(scroll);
    auto *h = new QHBoxLayout(holder);
    h->setContentsMargins(0, 0, 0, 0);
    auto *page = new QWidget(holder);
    page->setMaximumWidth(720);
    // The page has the stretch factor and the spacer has none, so the page takes all the width
    // until it reaches its maximum and the spacer gets the rest. In a holder 1000 wide the page
    // gets 720 and the spacer 280; in one 600 wide the page gets all 600. The side margins of 28
    // then leave at most 664 for the cards.
    h->addWidget(page, 1);
    h->addStretch(0);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(28, 24, 28, 24);
    column->setSpacing(10);
    column->addWidget(TextLabel::make(QStringLiteral("Settings"), Theme::sans(18, QFont::DemiBold), Theme::textPrimary, page));

    // addSection() appends to the column, so the order of these calls is the order on the page.
    // Each builder gets a card that already has its layout, which the row helpers rely on.
    buildAccount(addSection(column, QStringLiteral("Account")));
    buildFarmConnection(addSection(column, QStringLiteral("Farm connection")));
    buildToken(addSection(column, QStringLiteral("Farm API token")));
    buildPublishing(addSection(column, QStringLiteral("Publishing API (writes)")));
    // The owner setup carries its own header.
    if (PublishClient *publish = m_model->ports().publish) {
        // The portal section takes a reference, so it needs a real desktop even when the ports
        // carry none; the shared live one fills in. Without a publish client the section is not
        // built at all and m_portal is not set here.
        Desktop &desktop = m_model->ports().desktop ? *m_model->ports().desktop : LiveDesktop::shared();
        m_portal = new PortalSetupSection(*publish, desktop, page);
        column->addSpacing(8);
        column->addWidget(m_portal);
    }
    buildSetup(addSection(column, QStringLiteral("Set up this Mac")));
    buildNotifications(addSection(column, QStringLiteral("Notifications")));
    buildFarmDaemon(addSection(column, QStringLiteral("Farm daemon")));
    buildUpdates(addSection(column, QStringLiteral("Updates")));
    buildAbout(addSection(column, QStringLiteral("About")));
    column->addStretch(1);
    scroll->setWidget(holder);
    Theme::pills(page);
    // What "Check for Updates" found shows under it, in view.
    QWidget *check = part(QStringLiteral("checkForUpdates"));
    for (const char *result : {"updateStatus", "availableBlock", "withheldBlock"})
        scroll->keepInView(part(QLatin1String(result)), check);

    // Connected after the builders, because sync() expects the widgets it looks up to exist. The
    // direct call that follows fills the page from the model's present state, so it does not stand
    // empty until the first change arrives.
    connect(m_model, &SettingsModel::changed, this, &SettingsView::sync);
    sync();
}

SettingsView::~SettingsView() = default;

// Finds a card by its exact title as passed to addSection(), for example "Farm daemon", and gives
// null for a title that was not added. The portal section is not in this map, as it goes into the
// column directly.
QWidget *SettingsView::section(const QString &title) const { return m_sections.value(title); }

// Adds a gap, a heading and an empty card to the column and returns the card for a builder to
// fill. Label and card start as children of the view and move to the page when the column, which
// is the page's layout, takes them. The title serves as the card's object name and as its key in
// m_sections, so two sections with the same title would leave just the later one findable.
QWidget *SettingsView::addSection(QVBoxLayout *column, const QString &title) {
    column->addSpacing(8);
    column->addWidget(new SectionLabel(title, this));
    auto *card = new QWidget(this);
    card->setObjectName(title);
    Surface::apply(card, Theme::bgCard, 8, Theme::hairline);
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(14, 12, 14, 12);
    v->setSpacing(8);
    column->addWidget(card);
    m_sections.insert(title, card);
    return card;
}

void SettingsView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Minimising sends hide and show to every child: only a real arrival reads again.
    if (!event->spontaneous())
        m_model->appeared();
}

// The name row and the sign-out button are shown just while someone is signed in; sync() hides
// both otherwise. The account link stays visible and is disabled while the model has no address
// for it.
void SettingsView::buildAccount(QWidget *card) {
    labelledText(card, QStringLiteral("signedInAs"), QStringLiteral("Signed in as"));
    QPushButton *out = button(card, QStringLiteral("signOut"), QStringLiteral("Sign out"));
    connect(out, &QPushButton::clicked, m_model, [this] { m_model->signOut(); });
    // The title is read from the model once, here; later syncs change whether the link is enabled,
    // not what it says.
    auto *link = new QPushButton(m_model->manageAccountTitle(), card);
    link->setObjectName(QStringLiteral("manageAccount"));
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setFont(small());
    Theme::plainButtonStyle(link);
    // Setting a style sheet replaces the one the button had, so this comes after the shared plain
    // style. The zero padding and left alignment line the link's text up with the labels of the
    // card.
    link->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; text-align: left; padding: 0; }")
                            .arg(Theme::signal.name()));
    card->layout()->addWidget(link);
    connect(link, &QPushButton::clicked, m_model, [this] { m_model->openManageAccount(); });
}

void SettingsView::buildFarmConnection(QWidget *card) {
    // Dot and word sit in one small widget so that labelled() can treat them as a single value. It
    // has no parent until labelled() puts it in the row. The colours given here last until the
    // first sync(), which sets both from the connection state.
    auto *status = new QWidget;
    auto *h = new QHBoxLayout(status);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    m_dot = new LiveDot(Theme::quarantined, 7, false, status);
    h->addWidget(m_dot, 0, Qt::AlignVCenter);
    QLabel *word = TextLabel::make(QString(), Theme::sans(13), Theme::quarantined, status);
    word->setObjectName(QStringLiteral("farmStatus"));
    h->addWidget(word, 0, Qt::AlignVCenter);
    labelled(card, QStringLiteral("farmStatus"), QStringLiteral("Status"), status);
    labelledText(card, QStringLiteral("endpoint"), QStringLiteral("Endpoint"), Theme::mono(11));
    QLabel *devices = labelledText(card, QStringLiteral("devices"), QStringLiteral("Devices"), Theme::mono(12));
    devices->setFont(Theme::mono(12));
    // The farm's failure may be a megabyte of one word: a few lines of it,
    // wrapped inside a word wider than the card rather than widen the page.
    auto *error = new WrapLabel(QString(), small(), Theme::textSecondary, card);
    error->setObjectName(QStringLiteral("farmError"));
    error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    card->layout()->addWidget(error);
}

// The typed token lives in the model as a draft: the field reports edits, and saving reads the
// draft, not the field. sync() copies the draft back, so when the model empties it the field
// empties too.
void SettingsView::buildToken(QWidget *card) {
    auto *field = new BoundedLineEdit;
    field->setObjectName(QStringLiteral("tokenField"));
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(QStringLiteral("paste a new token"));
    field->setMinimumWidth(260);
    labelled(card, QStringLiteral("tokenField"), QStringLiteral("Token"), field);
    // textEdited fires for the user's edits and not for setText(), so when sync() writes the draft
    // into the field the change does not come back to the model as an edit.
    connect(field, &QLineEdit::textEdited, m_model, &SettingsModel::setTokenDraft);
    QPushButton *save = button(card, QStringLiteral("saveToken"), QStringLiteral("Save token"));
    connect(save, &QPushButton::clicked, m_model, [this] { m_model->saveToken(); });
    QLabel *bearer = labelledText(card, QStringLiteral("bearer"), QStringLiteral("Bearer"), Theme::sans(13), Theme::ready);
    // This text never changes; sync() shows or hides the whole bearerRow instead, according to the
    // token status.
    bearer->setText(QStringLiteral("attached to every request"));
    line(card, QStringLiteral("tokenStatus"), small(), Theme::textSecondary);
    QPushButton *clear = button(card, QStringLiteral("clearToken"), QStringLiteral("Clear token"));
    connect(clear, &QPushButton::clicked, m_model, [this] { m_model->clearToken(); });
    line(card, QStringLiteral("tokenError"), small(), Theme::quarantined);
    explanation(card, QStringLiteral(
        "Saving writes \"farm_api_token\" into the farm's .project/secrets.local.json (mode 600, atomic swap) and this "
        "Mac's Keychain in one action — rotation replaces both, the farm side first, so the old token stops opening "
        "access before this Mac switches. An env-configured farm API token variable still wins at the farm; clear it to "
        "let the file rule."));
}

// Typing and applying are separate steps: each edit goes to the model as the pending base address,
// and the Apply button asks the model to put it to use. sync() enables the button when the model
// says it can be applied.
void SettingsView::buildPublishing(QWidget *card) {
    auto *field = new BoundedLineEdit;
    field->setObjectName(QStringLiteral("publishBase"));
    field->setPlaceholderText(m_model->publishBasePlaceholder());
    field->setMinimumWidth(260);
    // Filled before the connection below is made, so putting the stored address in the field
    // cannot reach the model as if the user had typed it.
    field->setValue(m_model->publishAPIBase());
    labelled(card, QStringLiteral("publishBase"), QStringLiteral("Base URL"), field);
    connect(field, &BoundedLineEdit::valueEdited, m_model, &SettingsModel::setPublishAPIBase);
    labelledText(card, QStringLiteral("writes"), QStringLiteral("Writes"));
    explanation(card, QStringLiteral(
        "Compose, approvals, rescheduling and the pause toggle all go through this API — never straight to the "
        "database. A user token that could write to Postgres could approve its own post, which is the whole thing the "
        "two-person rule withholds."));
    QPushButton *apply = button(card, QStringLiteral("applyPublishBase"), QStringLiteral("Apply"));
    connect(apply, &QPushButton::clicked, m_model, &SettingsModel::applyPublishAPIBase);
}

void SettingsView::buildSetup(QWidget *card) {
    QPushButton *open = button(card, QStringLiteral("openSetupWizard"), QStringLiteral("Set up this Mac…"));
    // The view itself is passed along to the wizard call, so this uses a lambda rather than a
    // direct connection to the model's method.
    connect(open, &QPushButton::clicked, this, [this] { m_model->openSetupWizard(this); });
    explanation(card, QStringLiteral(
        "Prerequisites, the owner account, the machine credential, the farm daemon, phone enrollment, WebDriverAgent, "
        "and keep-awake — one guided flow, every stage re-runnable."));
    QLabel *link = TextLabel::make(QString(), small(), Theme::textSecondary, nullptr);
    link->setObjectName(QStringLiteral("linkStatus"));
    link->setWordWrap(true);
    // labelled() gives its content no stretch, and a wrapping label may settle for a narrow width,
    // so the minimum keeps a long status from breaking into a tall, thin column.
    link->setMinimumWidth(320);
    link->setAlignment(Qt::AlignRight | Qt::AlignTop);
    labelled(card, QStringLiteral("linkStatus"), QStringLiteral("Control-plane link"), link);
}

// Returns the text the label holds, not the model's own string: it is as fresh as the last sync()
// and has gone through the same shortening as other outside text.
QString SettingsView::linkStatus() const { return part<QLabel>(QStringLiteral("linkStatus"))->text(); }

void SettingsView::buildNotifications(QWidget *card) {
    auto *toggle = new SwitchToggle(QStringLiteral("Native banners on quarantine / recovery"),
                                    m_model->notificationsEnabled(), card);
    toggle->setObjectName(QStringLiteral("notifications"));
    card->layout()->addWidget(toggle);
    connect(toggle, &QAbstractButton::toggled, m_model, &SettingsModel::setNotificationsEnabled);
    explanation(card, QStringLiteral("Banners need a signed build (U-M7); the in-app Alerts feed records every event regardless."));
}

// Creates the widgets for all the states of the farm service at once: installable, nothing to
// install, installed, and files gone with agents left behind. syncFarmDaemon() then decides which
// are visible. Results of installing and uninstalling sit directly on the card, outside the
// blocks, so they can stay in view when the action they report on changes which block is shown.
void SettingsView::buildFarmDaemon(QWidget *card) {
    // 1. Install block.
    QWidget *install = block(card, QStringLiteral("installBlock"), 8);
    line(install, QStringLiteral("installState"), small(), Theme::textSecondary);
    QPushButton *installButton = button(install, QStringLiteral("installFarm"), QStringLiteral("Install the farm"));
    installButton->setToolTip(QStringLiteral("Copies the farm out of the app and starts it as a login service"));
    installButton->setAccessibleDescription(installButton->toolTip());
    connect(installButton, &QPushButton::clicked, m_model, [this] { m_model->install(); });
    line(install, QString(), fine(), Theme::textSecondary)
        ->setText(QStringLiteral("Enrolling needs the WebDriverAgent runner, which is not carried in this app — it is "
                                 "built and signed on this Mac, with your own Apple ID."));
    QPushButton *wda = button(install, QStringLiteral("setUpWDA"), QStringLiteral("Set up WebDriverAgent…"));
    connect(wda, &QPushButton::clicked, this, &SettingsView::showWDASetup);
    // On the card and not in the install block, because it is shown just when that block is
    // hidden.
    line(card, QStringLiteral("noFarm"), small(), Theme::textSecondary)
        ->setText(QStringLiteral("This build carries no farm to install, and none is installed."));

    // 2. Installed block.
    QWidget *installed = block(card, QStringLiteral("installedBlock"), 8);
    // The banner needs a farm client to refer to. Without one it is not created, and
    // syncFarmDaemon() tests m_banner before using it. It lives inside the installed block, so it
    // is also out of sight while that block is.
    if (FarmClient *farm = m_model->ports().farm) {
        m_banner = new DisconnectedBanner(*farm, std::nullopt, DisconnectedBanner::Ports::live(m_model->daemon()), installed);
        installed->layout()->addWidget(m_banner);
    }
    labelledText(installed, QStringLiteral("farmVersion"), QStringLiteral("Farm version"));
    labelledText(installed, QStringLiteral("daemonVersion"), QStringLiteral("Daemon (farmd) version"));
    QPushButton *update = button(installed, QStringLiteral("updateFarm"), QStringLiteral("Update farm"));
    connect(update, &QPushButton::clicked, m_model, [this] { m_model->upgradeFarm(); });
    line(installed, QStringLiteral("upgradeMessage"), small(), Theme::textSecondary, true);
    // The unit rows get a container of their own because syncFarmDaemon() empties its whole layout
    // on each pass; anything else placed in it would be deleted as well.
    m_unitRows = new QWidget(installed);
    m_unitRows->setObjectName(QStringLiteral("unitRows"));
    auto *units = new QVBoxLayout(m_unitRows);
    units->setContentsMargins(0, 0, 0, 0);
    units->setSpacing(4);
    installed->layout()->addWidget(m_unitRows);
    // Stands in for the unit rows when the service has been read but gave no list. It is a
    // different case from an empty list, and from a service that has not been read yet.
    line(installed, QStringLiteral("unitsUnknown"), fine(), Theme::textSecondary)
        ->setText(QStringLiteral("Service states unknown — this farm is too old to report them, so what launchd holds "
                                 "cannot be read from here."));
    QPushButton *uninstall = button(installed, QStringLiteral("uninstallFarm"), QStringLiteral("Uninstall the farm service…"));
    Theme::setDestructive(uninstall);
    connect(uninstall, &QPushButton::clicked, this, [this] {
        confirmUninstall(QStringLiteral(
            "Uninstalling stops farmd (and its tunnel), automedic and cloudflared, and removes their LaunchAgents — the "
            "portal stops answering and nothing comes back after a reboot. Phones, enrollment and the farm's data stay on disk."));
    });

    // 3. Uninstall outcome.
    line(card, QStringLiteral("serviceAction"), small(), Theme::textSecondary, true);

    // 4. Leftover agents.
    QWidget *leftover = block(card, QStringLiteral("leftoverBlock"), 8);
    line(leftover, QString(), small(), Theme::textSecondary)
        ->setText(QStringLiteral("The farm's files are gone, but its LaunchAgents are still registered. Uninstalling "
                                 "takes the leftover agents down; installing the farm back is the other remedy."));
    // A second uninstall button with its own name, since the first one is hidden along with the
    // installed block. Both end in the same model call; the question asked beforehand differs
    // because here the farm's files are already gone.
    QPushButton *leftoverUninstall =
        button(leftover, QStringLiteral("uninstallLeftover"), QStringLiteral("Uninstall the farm service…"));
    Theme::setDestructive(leftoverUninstall);
    connect(leftoverUninstall, &QPushButton::clicked, this, [this] {
        confirmUninstall(QStringLiteral(
            "The farm's files are already gone; this removes whatever LaunchAgents are still registered, so nothing "
            "respawns and nothing comes back after a reboot. The farm's own uninstall script left with the farm — where "
            "no farmctl can be found to run it, nothing is removed and the receipt below says so."));
    });

    // 5, 6. Install outcomes.
    line(card, QStringLiteral("superseded"), small(), Theme::restarting, true)
        ->setText(QStringLiteral("A previous farm directory was in the way and was moved aside, inside the app's support "
                                 "folder. Anything you had enrolled is in there."));
    line(card, QStringLiteral("installError"), small(), Theme::quarantined, true);
}

// The argument is the question shown in the body of the box; the window title is fixed. The method
// returns as soon as the box is open, so callers must not expect the uninstall to have started, or
// even been agreed to, when it comes back.
void SettingsView::confirmUninstall(const QString &title) {
    // Opened, never run in a loop of its own: the page, its polls and timers
    // go on as usual while the question stands, and nothing they do can pull
    // the ground from under a caller waiting for the answer.
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Uninstall the farm service"), title,
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("confirmUninstall"));
    // Nobody keeps a pointer to the box, so it has to delete itself once closed; otherwise each
    // question asked would stay alive as a child of the view.
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *go = box->addButton(QStringLiteral("Uninstall the farm service"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    connect(box, &QMessageBox::buttonClicked, this, [this, go](QAbstractButton *clicked) {
        // The uninstall starts for the destructive button alone; Cancel falls through and does
        // nothing. The captured pointer is just compared, so the handler does not depend on the
        // button's text or role.
        if (clicked == go)
            m_model->uninstallService();
    });
    box->open();
}

void SettingsView::showWDASetup() {
    FarmClient *farm = m_model->ports().farm;
    // Without a farm client there is nothing for the dialog to work with, so the click has no
    // effect. With one, the dialog opens without blocking and deletes itself on closing, as the
    // uninstall question does.
    if (!farm)
        return;
    auto *dialog = new WDASetupDialog(*farm, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

// Lays out the version mismatch notice, the check button with its badge, the outcome of a check,
// and the feed address with its override. The three possible outcomes, a status line, an available
// update and a withheld one, are all created here; syncUpdates() shows the one that fits the
// updater's state.
void SettingsView::buildUpdates(QWidget *card) {
    // 1. Compatibility block.
    QWidget *mismatch = block(card, QStringLiteral("mismatchBlock"), 6);
    line(mismatch, QString(), Theme::sans(12), Theme::restarting)
        ->setText(QStringLiteral("Running version differs from the installed version."));
    // By default a QLabel guesses from the content whether it is rich text. Plain text is forced
    // here and on the labels below that carry feed or disk wording, so markup in it shows as typed
    // characters instead of being rendered.
    line(mismatch, QStringLiteral("mismatchText"), small(), Theme::textSecondary, true)->setTextFormat(Qt::PlainText);
    // In button text a single ampersand marks a shortcut key; doubling it shows one real
    // ampersand.
    QPushButton *reopen = button(mismatch, QStringLiteral("reopenInstalled"), QStringLiteral("Quit && Reopen the Installed Version"));
    connect(reopen, &QPushButton::clicked, m_model, &SettingsModel::restartToInstalledVersion);
    line(mismatch, QString(), fine(), Theme::textSecondary)
        ->setText(QStringLiteral("Nothing restarts on its own: this button is the only way the app ever relaunches, and it "
                                 "does nothing until you press it."));
    line(card, QStringLiteral("undetermined"), small(), Theme::textSecondary, true)->setTextFormat(Qt::PlainText);

    // 2. Check row with the badge.
    QHBoxLayout *checkRow = row(card, QStringLiteral("checkRow"), 12);
    // Created without a parent, as are the badge and the buttons further down: adding a widget to
    // the row's layout makes it a child of the row's holder.
    auto *check = new QPushButton(QStringLiteral("Check for Updates"));
    check->setObjectName(QStringLiteral("checkForUpdates"));
    checkRow->addWidget(check, 0, Qt::AlignVCenter);
    connect(check, &QPushButton::clicked, m_model, [this] { m_model->check(); });
    // The badge is a separate widget around its text and close button, so that both appear and
    // disappear together.
    auto *badge = new QWidget;
    badge->setObjectName(QStringLiteral("updateBadge"));
    Surface::apply(badge, Theme::faded(Theme::restarting, 0.15), 10, Qt::transparent);
    auto *b = new QHBoxLayout(badge);
    b->setContentsMargins(8, 3, 8, 3);
    b->setSpacing(4);
    QLabel *badgeText = TextLabel::make(QString(), small(), Theme::restarting, badge);
    badgeText->setObjectName(QStringLiteral("badgeText"));
    b->addWidget(badgeText);
    auto *dismiss = new QPushButton(badge);
    dismiss->setObjectName(QStringLiteral("dismissBadge"));
    dismiss->setIcon(Icons::icon(QStringLiteral(SYM("xmark.circle.fill")), Theme::textSecondary));
    dismiss->setAccessibleName(QStringLiteral("Dismiss update badge"));
    dismiss->setToolTip(QStringLiteral("Dismiss update badge"));
    Theme::iconButtonStyle(dismiss);
    b->addWidget(dismiss);
    connect(dismiss, &QPushButton::clicked, m_model, &SettingsModel::dismissBadge);
    checkRow->addWidget(badge, 0, Qt::AlignVCenter);
    checkRow->addStretch(1);

    // 3. Status block.
    line(card, QStringLiteral("updateStatus"), small(), Theme::textSecondary, true)->setTextFormat(Qt::PlainText);
    QWidget *available = block(card, QStringLiteral("availableBlock"), 6);
    labelledText(available, QStringLiteral("availableVersion"), QStringLiteral("Available"))->setTextFormat(Qt::PlainText);
    QLabel *notes = line(available, QStringLiteral("releaseNotes"), small(), Theme::textSecondary);
    notes->setTextFormat(Qt::PlainText);
    // Limits the notes to about six lines, however long the release text is. With a line spacing
    // of 14 the limit is 14 * 6 + 2 = 86 pixels. The metrics must come from the font the label
    // uses; if one changes without the other, the last line is cut through or space is left over.
    notes->setMaximumHeight(QFontMetrics(small()).lineSpacing() * 6 + 2);
    QHBoxLayout *actions = row(available, QStringLiteral("availableActions"), 12);
    auto *download = new QPushButton(QStringLiteral("View Release / Download"));
    download->setObjectName(QStringLiteral("viewRelease"));
    download->setAccessibleDescription(QStringLiteral("Opens the DMG download in your browser"));
    download->setToolTip(download->accessibleDescription());
    actions->addWidget(download, 0, Qt::AlignVCenter);
    connect(download, &QPushButton::clicked, m_model, &SettingsModel::openDownload);
    // This button and the installByHand line below are alternatives: syncUpdates() shows the
    // button when in-app install is configured and the line when it is not.
    auto *installUpdate = new QPushButton(QStringLiteral("Install update…"));
    installUpdate->setObjectName(QStringLiteral("installUpdate"));
    actions->addWidget(installUpdate, 0, Qt::AlignVCenter);
    connect(installUpdate, &QPushButton::clicked, m_model, &SettingsModel::promptInstall);
    actions->addStretch(1);
    line(available, QStringLiteral("installByHand"), fine(), Theme::textSecondary)
        ->setText(QStringLiteral("In-app install needs the EdDSA public key in the bundle; until the release signing key "
                                 "exists, download the DMG and install by hand."));
    QWidget *withheld = block(card, QStringLiteral("withheldBlock"), 6);
    labelledText(withheld, QStringLiteral("withheldVersion"), QStringLiteral("Withheld"))->setTextFormat(Qt::PlainText);
    line(withheld, QStringLiteral("withheldReason"), small(), Theme::quarantined, true)->setTextFormat(Qt::PlainText);

    // 4, 5. Feed address and override.
    labelledText(card, QStringLiteral("appcast"), QStringLiteral("Appcast"), Theme::mono(11));
    QHBoxLayout *overrideRow = row(card, QStringLiteral("overrideRow"), 8);
    // Works like the publishing address: the stored override goes in before edits are connected,
    // edits update the model, and Apply is a step of its own.
    auto *field = new BoundedLineEdit;
    field->setObjectName(QStringLiteral("appcastOverride"));
    field->setPlaceholderText(QStringLiteral("Override appcast URL"));
    field->setValue(m_model->appcastOverride());
    overrideRow->addWidget(field, 1, Qt::AlignVCenter);
    connect(field, &BoundedLineEdit::valueEdited, m_model, &SettingsModel::setAppcastOverride);
    auto *apply = new QPushButton(QStringLiteral("Apply"));
    apply->setObjectName(QStringLiteral("applyAppcast"));
    overrideRow->addWidget(apply, 0, Qt::AlignVCenter);
    connect(apply, &QPushButton::clicked, m_model, &SettingsModel::applyAppcastOverride);
}

void SettingsView::buildAbout(QWidget *card) {
    labelled(card, QStringLiteral("wordmark"), QStringLiteral("App"), new Wordmark(14));
    labelledText(card, QStringLiteral("appVersion"), QStringLiteral("Version"));
    QLabel *onDisk = labelledText(card, QStringLiteral("installedOnDisk"), QStringLiteral("Installed on disk"));
    onDisk->setTextFormat(Qt::PlainText);
    onDisk->setWordWrap(true); // the reason a comparison does not apply is a sentence
    // The link shows the host name alone but opens the full address. The lambda keeps its own copy
    // of the URL, as the local one is gone by the time of a click.
    const QUrl site = SettingsModel::makerSite();
    auto *link = new QPushButton(site.host(), card);
    link->setObjectName(QStringLiteral("makerSite"));
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setFont(small());
    Theme::plainButtonStyle(link);
    link->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; text-align: left; padding: 0; }")
                            .arg(Theme::signal.name()));
    card->layout()->addWidget(link);
    connect(link, &QPushButton::clicked, this, [this, site] {
        // Opening goes through the desktop port; when the ports carry none, the click does
        // nothing.
        if (Desktop *desktop = m_model->ports().desktop)
            desktop->openUrl(site);
    });
}

// Copies the model's state into the widgets in one pass. It does not work out what changed, so it
// may be called at any time and repeating it gives the same page. Because it can run while the
// user is typing, input fields are written just when their content differs from the model's.
void SettingsView::sync() {
    SettingsModel &m = *m_model;
    // Account.
    const std::optional<QString> who = m.signedInAs();
    showIf(part(QStringLiteral("signedInAsRow")), who.has_value());
    // Hides the holder that button() put around the button. Hiding the button alone would leave an
    // empty row, with its spacing, in the card. The name label keeps its old text while hidden and
    // is rewritten on the next sign-in.
    showIf(part(QStringLiteral("signOut"))->parentWidget(), who.has_value());
    if (who)
        setText(part<QLabel>(QStringLiteral("signedInAs")), *who);
    part(QStringLiteral("manageAccount"))->setEnabled(!m.manageAccountURL().isEmpty());

    // Farm connection.
    const bool connected = m.farmConnected();
    const QColor tone = connected ? Theme::ready : Theme::quarantined;
    m_dot->setColor(tone);
    m_dot->setPulsing(connected);
    auto *word = part<QLabel>(QStringLiteral("farmStatus"));
    setText(word, connected ? QStringLiteral("connected") : QStringLiteral("unreachable"));
    TextLabel::setColor(word, tone);
    setText(part<QLabel>(QStringLiteral("endpoint")), m.endpointText());
    setText(part<QLabel>(QStringLiteral("devices")), m.devicesText());
    const std::optional<QString> farmError = m.farmErrorText();
    showIf(part(QStringLiteral("farmError")), farmError.has_value());
    // Capped both in characters and in lines before wrapping, so a huge failure text cannot
    // stretch the card downwards. With no error the label is hidden and its text is emptied.
    part<WrapLabel>(QStringLiteral("farmError"))
        ->setFullText(ShownText::capped(farmError.value_or(QString()), ShownText::kReasonCharacters,
                                        ShownText::kReasonLines));

    // Farm API token.
    auto *tokenField = part<QLineEdit>(QStringLiteral("tokenField"));
    // An edit in the field updates the draft first, so the two are normally equal here and the
    // field is left alone. Writing it regardless would throw the cursor to the end in the middle
    // of typing.
    if (tokenField->text() != m.tokenDraft())
        tokenField->setText(m.tokenDraft());
    part(QStringLiteral("saveToken"))->setEnabled(m.canSaveToken());
    const SettingsModel::TokenStatus status = m.tokenStatus();
    showIf(part(QStringLiteral("bearerRow")), status == SettingsModel::TokenStatus::bearer);
    auto *tokenStatus = part<QLabel>(QStringLiteral("tokenStatus"));
    // The text chosen below has two forms, one for no token and one for everything else. With a
    // bearer token the label would therefore say it is checking, but it is hidden in that state
    // and bearerRow is shown instead.
    showIf(tokenStatus, status == SettingsModel::TokenStatus::none || status == SettingsModel::TokenStatus::checking);
    setText(tokenStatus, status == SettingsModel::TokenStatus::none
                             ? QStringLiteral("No token set — requests go out without an Authorization header. Correct "
                                              "only while the farm itself has none.")
                             : QStringLiteral("Checking token status…"));
    showIf(part(QStringLiteral("tokenError")), m.farmTokenError().has_value());
    setText(part<QLabel>(QStringLiteral("tokenError")), m.farmTokenError().value_or(QString()));

    // Publishing API.
    auto *base = part<BoundedLineEdit>(QStringLiteral("publishBase"));
    // As with the token, the field is touched only when the model holds something else, for
    // instance after the model itself changed the address.
    if (base->value() != m.publishAPIBase())
        base->setValue(m.publishAPIBase());
    auto *writes = part<QLabel>(QStringLiteral("writes"));
    setText(writes, m.writesEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled"));
    TextLabel::setColor(writes, m.writesEnabled() ? Theme::ready : Theme::restarting);
    part(QStringLiteral("applyPublishBase"))->setEnabled(m.canApplyPublishAPIBase());

    // Set up this Mac, notifications.
    part(QStringLiteral("openSetupWizard"))->setEnabled(m.canOpenSetupWizard());
    setText(part<QLabel>(QStringLiteral("linkStatus")), m.linkStatusText());
    auto *toggle = part<QAbstractButton>(QStringLiteral("notifications"));
    // A real change here makes the switch emit toggled, which hands the model the value it already
    // holds. When both agree nothing is emitted, so that round ends after one step.
    if (toggle->isChecked() != m.notificationsEnabled())
        toggle->setChecked(m.notificationsEnabled());

    syncFarmDaemon();
    syncUpdates();

    // About.
    setText(part<QLabel>(QStringLiteral("appVersion")), m.appVersion());
    setText(part<QLabel>(QStringLiteral("installedOnDisk")), m.installedOnDiskText());
}

// Chooses which parts of the farm card are visible and keeps button texts in line with running
// actions. Visibility comes from the model's own answers, one per block, so a new state of the
// service is added in the model first and then given its widgets here.
void SettingsView::syncFarmDaemon() {
    SettingsModel &m = *m_model;
    showIf(part(QStringLiteral("installBlock")), m.showsInstallBlock());
    setText(part<QLabel>(QStringLiteral("installState")), m.installState());
    auto *install = part<QPushButton>(QStringLiteral("installFarm"));
    install->setText(m.installing() ? QStringLiteral("Installing…") : QStringLiteral("Install the farm"));
    // Disabled while an install is running, so a second click cannot start another one; the
    // changed text tells the user why.
    install->setEnabled(!m.installing());
    // The model's answer alone is not enough: the install block wins, so the card never offers an
    // install and denies having one at the same time.
    showIf(part(QStringLiteral("noFarm")), !m.showsInstallBlock() && m.showsNoFarmLine());

    showIf(part(QStringLiteral("installedBlock")), m.showsInstalledBlock());
    if (m_banner)
        m_banner->setVisible(!m.farmConnected());
    showVersion(part<QLabel>(QStringLiteral("farmVersion")), SettingsModel::versionText(m.installedFarmVersion()));
    showVersion(part<QLabel>(QStringLiteral("daemonVersion")), SettingsModel::versionText(m.daemonFarmVersion()));
    auto *update = part<QPushButton>(QStringLiteral("updateFarm"));
    update->setText(m.upgradingFarm() ? QStringLiteral("Updating…") : QStringLiteral("Update farm"));
    const bool canUpdate = m.farmUpdateAvailable();
    update->setEnabled(!m.upgradingFarm() && canUpdate);
    // A button that cannot be used explains itself on hover. When an update is available the
    // tooltip is cleared, so an old reason does not linger, even while the update is running and
    // the button is disabled for that.
    update->setToolTip(canUpdate ? QString() : m.farmUpdateTooltip());
    showIf(part(QStringLiteral("upgradeMessage")), m.farmUpgradeMessage().has_value());
    if (m.farmUpgradeMessage())
        setText(part<QLabel>(QStringLiteral("upgradeMessage")), m.farmUpgradeMessage()->text());

    // Unit rows: rebuilt from the list each time it changes.
    QLayout *units = m_unitRows->layout();
    // takeAt() hands over the layout item, and the item does not own its widget, so both are
    // deleted here. Taking index 0 until nothing is left avoids skipping entries as the list
    // shrinks. This runs on each sync, so no pointer to a row may be kept between syncs, and text
    // selected in a row loses its selection.
    while (QLayoutItem *item = units->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Three cases are told apart here. Not loaded yet: neither rows nor the unknown line. Loaded
    // without a list: the unknown line. Loaded with a list: the rows, even if the list is empty,
    // in which case the container is shown with nothing in it.
    const bool haveRows = m.serviceLoaded() && m.serviceRows().has_value();
    if (haveRows) {
        for (const FarmUnitRow &unit : *m.serviceRows()) {
            auto *r = new QWidget(m_unitRows);
            // The name is built from the unit's number, so the unit with id 2 becomes "unit2".
            r->setObjectName(QStringLiteral("unit") + QString::number(unit.id));
            auto *h = new QHBoxLayout(r);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(6);
            // The farm's words, at any length: cut with the whole on hover
            // rather than widen the page.
            QLabel *name = new ElidingLabel(unit.displayName, Theme::mono(10), Theme::textSecondary, r);
            name->setTextInteractionFlags(Qt::TextSelectableByMouse);
            h->addWidget(name, 0, Qt::AlignVCenter);
            // A tone that is neither ready nor warning falls to the quiet secondary colour, so a
            // unit in such a state does not look like a fault.
            const QColor unitTone = unit.tone == FarmUnitRow::Tone::ready     ? Theme::ready
                                    : unit.tone == FarmUnitRow::Tone::warning ? Theme::restarting
                                                                              : Theme::textSecondary;
            h->addWidget(new ElidingLabel(unit.statusText(), Theme::mono(10, QFont::DemiBold), unitTone, r), 0,
                         Qt::AlignVCenter);
            h->addStretch(1);
            units->addWidget(r);
        }
    }
    showIf(m_unitRows, haveRows);
    showIf(part(QStringLiteral("unitsUnknown")), m.serviceLoaded() && !m.serviceRows().has_value());
    // Both buttons run the same model action, so both are relabelled and disabled while it is
    // under way, whichever of them started it and whichever block is showing.
    for (const char *name : {"uninstallFarm", "uninstallLeftover"}) {
        auto *b = part<QPushButton>(QLatin1String(name));
        b->setText(m.uninstallingService() ? QStringLiteral("Uninstalling…") : QStringLiteral("Uninstall the farm service…"));
        b->setEnabled(!m.uninstallingService());
    }
    showIf(part(QStringLiteral("serviceAction")), m.serviceAction().has_value());
    if (m.serviceAction())
        setText(part<QLabel>(QStringLiteral("serviceAction")), m.serviceAction()->text());
    showIf(part(QStringLiteral("leftoverBlock")), m.showsLeftoverBlock());
    // Just the presence of the path matters here: the message has fixed wording, set when the card
    // was built, and the path itself is not displayed.
    showIf(part(QStringLiteral("superseded")), m.supersededPath().has_value());
    showIf(part(QStringLiteral("installError")), m.installError().has_value());
    if (m.installError())
        setText(part<QLabel>(QStringLiteral("installError")), m.installError()->text());
}

// Shows the updater's two separate findings: how the running version compares with the installed
// one, and how the last check for an update ended. The first controls the mismatch and
// undetermined notices, the second the status line and the two result blocks.
void SettingsView::syncUpdates() {
    SettingsModel &m = *m_model;
    const Updater &u = m.updater();
    using Compat = UpdateCompat::Compatibility::Kind;
    const UpdateCompat::Compatibility &c = u.compatibility();
    showIf(part(QStringLiteral("mismatchBlock")), c.kind == Compat::mismatch);
    if (c.kind == Compat::mismatch)
        setText(part<QLabel>(QStringLiteral("mismatchText")), UpdateCompat::withholdReason(c));
    // The kind has one value at a time, so this line and the mismatch block never show together;
    // for a kind that is neither, both stay hidden.
    showIf(part(QStringLiteral("undetermined")), c.kind == Compat::undetermined);
    if (c.kind == Compat::undetermined)
        setText(part<QLabel>(QStringLiteral("undetermined")), QStringLiteral("Installed version unknown: ") + c.reason);

    auto *check = part<QPushButton>(QStringLiteral("checkForUpdates"));
    check->setText(m.checkButtonTitle());
    check->setEnabled(m.canCheck());
    const std::optional<QString> badge = m.badgeVersion();
    showIf(part(QStringLiteral("updateBadge")), badge.has_value());
    if (badge)
        setText(part<QLabel>(QStringLiteral("badgeText")), ShownText::inSentence(*badge) + QStringLiteral(" available"));

    using Kind = Updater::State::Kind;
    const Updater::State &s = u.state();
    auto *status = part<QLabel>(QStringLiteral("updateStatus"));
    // Starts empty on purpose: a state without a case below leaves it empty, and the empty text is
    // what hides the line. An available or withheld update goes that way, as each has a block of
    // its own.
    QString statusText;
    QColor statusColor = Theme::textSecondary;
    switch (s.kind) {
    case Kind::idle:
        statusText = QStringLiteral("Not checked yet.");
        break;
    case Kind::checking:
        statusText = QStringLiteral("Fetching the appcast…");
        break;
    case Kind::checkFailed:
        statusText = QStringLiteral("Check failed: ") + s.message;
        statusColor = Theme::quarantined;
        break;
    default:
        break;
    }
    showIf(status, !statusText.isEmpty());
    setText(status, statusText);
    TextLabel::setColor(status, statusColor);

    showIf(part(QStringLiteral("availableBlock")), s.kind == Kind::updateAvailable);
    // The contents are written just while the block is shown. When the state moves on, the old
    // version and notes stay in the hidden labels and are overwritten before the block appears
    // again with a new result.
    if (s.kind == Kind::updateAvailable) {
        setText(part<QLabel>(QStringLiteral("availableVersion")), QStringLiteral("Version ") + ShownText::inSentence(s.version));
        const std::optional<QString> notes = m.releaseNotesShown();
        // Hides the label when there are no notes, so the block closes up instead of keeping an
        // empty row between the version and the buttons.
        showIf(part(QStringLiteral("releaseNotes")), notes.has_value());
        setText(part<QLabel>(QStringLiteral("releaseNotes")), notes.value_or(QString()));
        part(QStringLiteral("viewRelease"))->setEnabled(m.canOpenDownload());
        const bool configured = m.isInstallConfigured();
        showIf(part(QStringLiteral("installUpdate")), configured);
        showIf(part(QStringLiteral("installByHand")), !configured);
    }
    showIf(part(QStringLiteral("withheldBlock")), s.kind == Kind::updateWithheld);
    // The wording states that the update was held back and appends the updater's reason, so a
    // newer version is not silently left out.
    if (s.kind == Kind::updateWithheld) {
        setText(part<QLabel>(QStringLiteral("withheldVersion")), QStringLiteral("Version ") + s.version);
        setText(part<QLabel>(QStringLiteral("withheldReason")), QStringLiteral("The update was NOT offered — ") + s.reason);
    }
    setText(part<QLabel>(QStringLiteral("appcast")), m.appcastText());
    auto *field = part<BoundedLineEdit>(QStringLiteral("appcastOverride"));
    // Same rule as the other input fields: an override being typed is already in the model, so the
    // field is left alone and the cursor stays where it is.
    if (field->value() != m.appcastOverride())
        field->setValue(m.appcastOverride());
    part(QStringLiteral("applyAppcast"))->setEnabled(m.canApplyAppcastOverride());
}

} // namespace tovrel

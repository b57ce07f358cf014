/*
 * Shows the owner setup as a column of rows and runs its actions. The widgets are built once;
 * after that refresh() gathers the disk, the sign-in, the typed e-mail and the model's stage into
 * PortalSetupLayout::Inputs and copies the computed layout onto them. A click starts a coroutine
 * that hands the writing and the farm restart to m_model, whose stage changes come back through
 * OwnerSetupChanges and cause the next refresh(). Typing, sign-in changes and runs of other
 * sections take the same route, so what is on screen has a single source, m_layout.
 */
#include "machinelink/PortalSetupSection.h"

#include "design/BoundedLineEdit.h"
#include "design/ButtonStyles.h"
#include "design/FieldChrome.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "farmservice/FarmDaemon.h"
#include "machinelink/OwnerSetupChanges.h"
#include "platform/Desktop.h"
#include "publishing/OwnerBindingPlan.h"
#include "publishing/PublishClient.h"
#include "publishing/SmallSpinner.h"
#include "publishing/TovrelAccount.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovrel {

namespace {

QFont caption() { return Theme::sans(11); }

QColor colorOf(PortalSetupLayout::Tone tone) {
    switch (tone) {
    case PortalSetupLayout::Tone::secondary:
        return Theme::textSecondary;
    case PortalSetupLayout::Tone::restarting:
        return Theme::restarting;
    case PortalSetupLayout::Tone::ready:
        return Theme::ready;
    case PortalSetupLayout::Tone::quarantined:
        return Theme::quarantined;
    }
    return Theme::textSecondary;
}

QLabel *paragraph(const QColor &color, QWidget *parent, bool selectable = true) {
    QLabel *label = TextLabel::make(QString(), caption(), color, parent);
    label->setWordWrap(true);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Hiding the label, not just emptying it, also removes the column's spacing around it, since a box
// layout skips hidden widgets.
void showText(QLabel *label, const QString &text) {
    TextLabel::setShown(label, text);
    label->setVisible(!text.isEmpty());
}

} // namespace

// The root and restart callables capture the daemon by reference, so it must outlive the section
// and any restart still running.
PortalSetupSection::Ports PortalSetupSection::Ports::live() {
    const FarmDaemon &daemon = FarmDaemon::live();
    Ports p;
    p.root = [&daemon] { return daemon.filesRoot(); };
    p.environment = [] { return OwnerBootstrap::processEnvironment(); };
    p.restart = [&daemon] { return daemon.restartFarmd(); };
    // The identity built into the application, never an environment
    // override: those speak to the portal gate's check only.
    p.builtIn = [] { return OwnerBootstrap::PortalConfig{TovrelAccount::builtBackendURL(), TovrelAccount::builtBackendAnonKey()}; };
    p.portalHost = [] { return TovrelAccount::host(); };
    p.signUp = [] { return TovrelAccount::portalUrl(QStringLiteral("sign-up")); };
    return p;
}

PortalSetupSection::PortalSetupSection(PublishClient &publish, Desktop &desktop, QWidget *parent)
    : PortalSetupSection(publish, desktop, Ports::live(), parent) {}

PortalSetupSection::PortalSetupSection(PublishClient &publish, Desktop &desktop, Ports ports, QWidget *parent)
    : QWidget(parent), m_publish(publish), m_desktop(desktop), m_ports(std::move(ports)) {
    setObjectName(QStringLiteral("PortalSetupSection"));
    // Must come first: the connections below need m_email, and refresh() writes to the widgets
    // made here.
    build();
    // Its own model's changes come this way too; another section's run (the
    // wizard's while this one sits on the Settings page, or the other way
    // round) writes the same files, and what this one shows must follow.
    connect(&OwnerSetupChanges::shared(), &OwnerSetupChanges::changed, this, &PortalSetupSection::refresh);
    // With the section as receiver, Qt drops these connections when it is destroyed, although the
    // shared sender above lives on.
    connect(&m_publish, &PublishClient::stateChanged, this, &PortalSetupSection::refresh);
    // Each keystroke redraws, because in fresh mode the main button is enabled only while the
    // field holds something.
    connect(m_email, &QLineEdit::textChanged, this, &PortalSetupSection::refresh);
    refresh();
}

void PortalSetupSection::build() {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *title = TextLabel::make(PortalSetupLayout::title, Theme::sans(13, QFont::DemiBold), Theme::textPrimary, this);
    column->addWidget(title);
    m_intro = paragraph(Theme::textSecondary, this);
    column->addWidget(m_intro);

    m_ownerRow = new QWidget(this);
    auto *ownerLine = new QHBoxLayout(m_ownerRow);
    ownerLine->setContentsMargins(0, 0, 0, 0);
    ownerLine->addWidget(TextLabel::make(QStringLiteral("Owner"), Theme::sans(13), Theme::textSecondary, m_ownerRow));
    ownerLine->addStretch(1);
    m_owner = TextLabel::make(QString(), Theme::sans(13), Theme::textPrimary, m_ownerRow);
    m_owner->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ownerLine->addWidget(m_owner);
    column->addWidget(m_ownerRow);

    m_emailRow = new QWidget(this);
    auto *emailLine = new QHBoxLayout(m_emailRow);
    emailLine->setContentsMargins(0, 0, 0, 0);
    emailLine->setSpacing(12);
    emailLine->addWidget(TextLabel::make(QStringLiteral("Email"), Theme::sans(13), Theme::textSecondary, m_emailRow));
    m_email = new BoundedLineEdit(m_emailRow);
    m_email->setPlaceholderText(QStringLiteral("Email"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    FieldChrome::apply(m_email);
    emailLine->addWidget(m_email, 1);
    column->addWidget(m_emailRow);

    m_gaps = paragraph(Theme::restarting, this);
    column->addWidget(m_gaps);
    m_hint = paragraph(Theme::restarting, this);
    column->addWidget(m_hint);

    m_action = new QPushButton(this);
    connect(m_action, &QPushButton::clicked, this, &PortalSetupSection::act);
    column->addWidget(m_action, 0, Qt::AlignLeft);

    m_link = new QLabel(this);
    m_link->setFont(caption());
    // Needed for the anchor that refresh() writes; as markup is interpreted here, the title has to
    // be escaped there.
    m_link->setTextFormat(Qt::RichText);
    m_link->setCursor(Qt::PointingHandCursor);
    // The link's own target is ignored: the address is asked from the port at the click.
    connect(m_link, &QLabel::linkActivated, this, [this] { m_desktop.openUrl(m_ports.signUp()); });
    column->addWidget(m_link);

    m_stageRow = new QWidget(this);
    auto *stageLine = new QHBoxLayout(m_stageRow);
    stageLine->setContentsMargins(0, 0, 0, 0);
    stageLine->setSpacing(6);
    m_spinner = new SmallSpinner(14, Theme::textSecondary, m_stageRow);
    stageLine->addWidget(m_spinner, 0, Qt::AlignVCenter);
    m_stage = paragraph(Theme::textSecondary, m_stageRow);
    stageLine->addWidget(m_stage, 1, Qt::AlignVCenter);
    column->addWidget(m_stageRow);

    m_bind = new QPushButton(QStringLiteral("Bind this account as the owner"), this);
    connect(m_bind, &QPushButton::clicked, this, [this] { bindExisting(); });
    column->addWidget(m_bind, 0, Qt::AlignLeft);

    m_mode = new QPushButton(this);
    connect(m_mode, &QPushButton::clicked, this, [this] { setFreshMode(!m_freshMode); });
    column->addWidget(m_mode, 0, Qt::AlignLeft);
}

// Changes only what is offered. The model is left alone, so the stage line of an earlier run stays
// on screen in the other mode.
void PortalSetupSection::setFreshMode(bool fresh) {
    if (fresh == m_freshMode)
        return;
    m_freshMode = fresh;
    refresh();
}

// Signed out and signed in without an e-mail both come back as an empty string, which the layout
// treats as not signed in.
QString PortalSetupSection::signedInEmail() const {
    const SignInState &state = m_publish.state();
    return state.isSignedIn() ? state.email() : QString();
}

// Reads everything afresh, so it may be called at any time and in any order with the signals. The
// root is asked once, so the allowlist, the gaps and the secrets path in one drawing belong to the
// same farm.
void PortalSetupSection::refresh() {
    const QString root = m_ports.root();
    PortalSetupLayout::Inputs in;
    in.allowlistExists = OwnerBootstrap::isBootstrapped(root);
    in.freshMode = m_freshMode;
    in.signedInEmail = signedInEmail();
    in.stage = m_model.stage();
    in.boundEmail = m_model.boundEmail();
    in.email = m_email->text();
    in.gaps = OwnerBootstrap::gateGaps(root, m_ports.environment());
    in.portalHost = m_ports.portalHost();
    in.secretsPath = OwnerBootstrap::secretsPath(root);
    m_layout = PortalSetupLayout::of(in);
    // Kept together with the layout it was drawn from: act() passes it on, and bindSignedIn()
    // compares it with the account signed in by then.
    m_drawnEmail = in.signedInEmail;

    const PortalSetupLayout &l = m_layout;
    m_intro->setText(l.intro);
    m_ownerRow->setVisible(l.owner.has_value());
    TextLabel::setShown(m_owner, l.owner.value_or(QString()));
    m_emailRow->setVisible(l.emailField);
    showText(m_gaps, l.gaps);
    showText(m_hint, l.signInHint);
    m_action->setVisible(l.action != PortalSetupLayout::Action::none);
    m_action->setText(l.actionTitle);
    m_action->setEnabled(l.actionEnabled);
    m_link->setVisible(!l.linkTitle.isEmpty());
    // The href only makes the text clickable. The title contains the portal's host and is escaped
    // so that it cannot break the markup; arg() with two strings fills both places in one pass, so
    // a "%1" inside the title stays as it is.
    m_link->setText(QStringLiteral("<a href=\"sign-up\" style=\"color:%1;text-decoration:none\">%2</a>")
                        .arg(Theme::signal.name(), l.linkTitle.toHtmlEscaped()));
    m_stageRow->setVisible(!l.stageText.isEmpty());
    m_spinner->setVisible(l.spinner);
    TextLabel::setShown(m_stage, l.stageText);
    TextLabel::setColor(m_stage, colorOf(l.stageTone));
    // The spinner's labels are progress, not text to copy.
    m_stage->setTextInteractionFlags(l.spinner ? Qt::NoTextInteraction : Qt::TextSelectableByMouse);
    m_bind->setVisible(l.bindButton);
    // The layout decides whether this button is there, but has no field for its enabled state, so
    // that is taken from the model.
    m_bind->setEnabled(!m_model.stage().busy());
    m_mode->setVisible(!l.modeTitle.isEmpty());
    m_mode->setText(l.modeTitle);
    m_mode->setEnabled(l.modeEnabled);
}

// The files can change on disk without a signal reaching this section, so showing it reads them
// again.
void PortalSetupSection::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    refresh();
}

// Follows the layout last drawn, so the click does what the button said. The returned tasks are
// dropped: a QCoro task starts at once and runs on without its handle.
void PortalSetupSection::act() {
    if (m_layout.action == PortalSetupLayout::Action::runFresh)
        runFresh();
    else if (m_layout.action == PortalSetupLayout::Action::bindSignedIn)
        bindSignedIn(m_drawnEmail);
}

// Confirms the account with the backend, then lets the binding plan choose between refusing,
// binding and writing a fresh configuration. `email` is taken by value because the coroutine
// outlives the call, and a redraw during the wait may change m_drawnEmail.
QCoro::Task<void> PortalSetupSection::bindSignedIn(QString email) {
    // The section can be destroyed while the verification runs; the guard ends the resumed
    // coroutine before it touches a member.
    QPointer<PortalSetupSection> self(this);
    const QString root = m_ports.root();
    QCoro::Task<bool> verifying = m_publish.verifyIdentity();
    const bool verified = co_await verifying;
    if (!self)
        co_return;
    // The account the button named must still be the one signed in, and the
    // backend must just have confirmed it.
    const SignInState &state = m_publish.state();
    // The sign-in is read again after the wait, since it may have changed meanwhile: if the button
    // named A and B is signed in now, the run stops here. The userId() test also has to precede
    // the dereference below.
    if (!verified || !m_publish.identityVerified() || !m_publish.userId() || !state.isSignedIn() ||
        state.email() != email) {
        // No write has happened yet, which is what the sentence tells the user.
        m_model.setStage(OwnerBootstrapStage::failed(PortalSetupLayout::notConfirmed));
        co_return;
    }
    const QString uid = *m_publish.userId();
    const std::optional<OwnerBootstrap::PortalConfig> farm = OwnerBootstrap::readPortalCredentials(root);
    const OwnerBootstrap::PortalConfig builtIn = m_ports.builtIn();
    // Credentials that could not be read go in as no URL at all, not as an empty one.
    const OwnerBindingPlan plan =
        OwnerBindingPlan::decide(farm ? std::optional<QString>(farm->url) : std::nullopt, builtIn.url);
    switch (plan.kind()) {
    case OwnerBindingPlan::otherProject:
        m_model.setStage(OwnerBootstrapStage::failed(PortalSetupLayout::otherProject(plan.otherHost())));
        co_return;
    // The model gets no configuration here, only the account; the case below also passes the
    // built-in identity to be written.
    case OwnerBindingPlan::sameProject: {
        QCoro::Task<void> binding = m_model.bindExisting(email, uid, root, m_ports.restart);
        co_await binding;
        co_return;
    }
    case OwnerBindingPlan::noFarmProject: {
        // Nothing touches the section after this wait or the one above; code added there would
        // have to check `self` again.
        QCoro::Task<void> writing = m_model.writeFreshAndRestart(root, builtIn, email, uid, m_ports.restart);
        co_await writing;
        co_return;
    }
    }
}

// The address is read and trimmed once, at the start, so typing during the run does not alter what
// is written.
QCoro::Task<void> PortalSetupSection::runFresh() {
    // The owner's account does not exist yet: the allowlist is keyed by the
    // e-mail it will be created with.
    QCoro::Task<void> writing =
        m_model.writeFreshAndRestart(m_ports.root(), m_ports.builtIn(), m_email->text().trimmed(), std::nullopt, m_ports.restart);
    co_await writing;
}

// Takes the typed address, not the signed-in account, and like runFresh() passes no user id.
QCoro::Task<void> PortalSetupSection::bindExisting() {
    QCoro::Task<void> binding =
        m_model.bindExisting(m_email->text().trimmed(), std::nullopt, m_ports.root(), m_ports.restart);
    co_await binding;
}

} // namespace tovrel

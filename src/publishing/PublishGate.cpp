/*
 * Switches a stacked widget between four pages by the publishing client's state, and ties the
 * client's polling to the gate being on screen. Each connected client signal runs sync(), which
 * copies the client's values into Inputs, lets face() choose, and builds the not-connected and
 * sign-in pages when first needed. Show and hide events run appear() and leave(), which pair each
 * startPolling() with one stopPolling(). appear() also starts a coroutine that sets the API base,
 * restores the session and syncs once more, unless the gate has left meanwhile.
 */
#include "publishing/PublishGate.h"

#include "design/Icons.h"
#include "design/Theme.h"
#include "platform/Preferences.h"
#include "publishing/PublishClient.h"
#include "publishing/PublishEmpty.h"
#include "publishing/PublishText.h"
#include "publishing/SignInView.h"
#include "publishing/SmallSpinner.h"
#include "publishing/TovrelAccount.h"

#include <QHideEvent>
#include <QLabel>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tovrel {

PublishGate::Inputs PublishGate::inputsOf(const PublishClient &client) {
    Inputs in;
    in.hasClient = client.client() != nullptr;
    in.state = client.state();
    in.isLoading = client.isLoading();
    in.firstRead = !client.hasRead();
    in.accountsEmpty = client.accounts().isEmpty();
    in.jobsEmpty = client.jobs().isEmpty();
    in.queueEmpty = client.queue().isEmpty();
    return in;
}

// Works on plain values, so the rule can be tried without a client. The order matters: a
// signed-out client that is loading gets the sign-in page, not the spinner.
PublishGate::Face PublishGate::face(const Inputs &in) {
    if (!in.hasClient)
        return Face::notConnected;
    if (!in.state.isSignedIn())
        return Face::signIn;
    // All five must hold. A first read that has already brought one account shows the content, and
    // so does a later poll with three empty lists, as firstRead is false by then.
    if (in.isLoading && in.firstRead && in.accountsEmpty && in.jobsEmpty && in.queueEmpty)
        return Face::loading;
    return Face::content;
}

QString PublishGate::notConnectedDetail() {
    return QStringLiteral("This build has no Tovrel project configured. Install the current release from ") +
           TovrelAccount::host() + QStringLiteral(".");
}

PublishGate::PublishGate(const QString &title, QWidget *content, const PublishPageContext &context, QWidget *parent)
    : QWidget(parent), m_title(title), m_context(context), m_client(context.publish), m_stack(new QStackedWidget(this)),
      m_content(content) {
    setObjectName(QStringLiteral("PublishGate"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);

    m_loading = new QWidget;
    auto *loading = new QVBoxLayout(m_loading);
    loading->addStretch(1);
    auto *column = new QVBoxLayout;
    column->setSpacing(8);
    column->addWidget(new SmallSpinner(16, Theme::textSecondary, m_loading), 0, Qt::AlignHCenter);
    column->addWidget(PublishText::label(QStringLiteral("Loading…"), Theme::sans(12), Theme::textSecondary, m_loading), 0,
                      Qt::AlignHCenter);
    loading->addLayout(column);
    loading->addStretch(1);
    m_loading->setAccessibleName(QStringLiteral("Loading"));
    m_stack->addWidget(m_loading);
    m_stack->addWidget(m_content);

    if (m_client) {
        // The braced list needs elements of one type, so a signal with another signature cannot
        // join it and has to be connected separately.
        for (auto signal : {&PublishClient::clientChanged, &PublishClient::stateChanged, &PublishClient::isLoadingChanged,
                            &PublishClient::accountsChanged, &PublishClient::jobsChanged, &PublishClient::queueChanged})
            connect(m_client, signal, this, &PublishGate::sync);
    }
    sync();
}

// After an ordinary hide m_registered is already false, so the registration is not given back
// twice.
PublishGate::~PublishGate() {
    // Taken off the screen by being destroyed: the registration goes too.
    if (m_registered && m_client)
        m_client->stopPolling();
}

QWidget *PublishGate::currentWidget() const {
    return m_stack->currentWidget();
}

void PublishGate::sync() {
    m_face = m_client ? face(inputsOf(*m_client)) : Face::notConnected;
    switch (m_face) {
    case Face::notConnected:
        // The client object can exist while its client() is null; that is the case in which this
        // page is built, since the page needs a client to refer to.
        if (!m_notConnected && m_client) {
            m_notConnected = new PublishEmpty(QStringLiteral(SYM("link.badge.plus")), QStringLiteral("Not connected"),
                                              notConnectedDetail(), *m_client);
            m_stack->addWidget(m_notConnected);
        }
        if (m_notConnected)
            m_stack->setCurrentWidget(m_notConnected);
        break;
    case Face::signIn:
        // Built once and kept, so a browser sign-in under way survives the
        // face switching back and forth.
        if (!m_signIn && m_client && m_context.desktop) {
            m_signIn = new SignInView(*m_client, *m_context.desktop);
            m_stack->addWidget(m_signIn);
        }
        if (m_signIn)
            m_stack->setCurrentWidget(m_signIn);
        break;
    case Face::loading:
        m_stack->setCurrentWidget(m_loading);
        break;
    case Face::content:
        m_stack->setCurrentWidget(m_content);
        break;
    }
}

void PublishGate::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // A window coming back from the dock is not a new appearance.
    if (event->spontaneous())
        return;
    if (window())
        window()->setWindowTitle(m_title);
    appear();
}

void PublishGate::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // Minimising hides every child spontaneously: the page is still there.
    if (event->spontaneous())
        return;
    leave();
}

void PublishGate::appear() {
    // A second show without a hide between must not register again, because leave() gives back
    // only one registration.
    if (m_registered || !m_client)
        return;
    m_registered = true;
    m_client->startPolling(pollSeconds);
    appearance(++m_appearances);
}

void PublishGate::leave() {
    // Moves even when nothing is registered, so that a restore still waiting finds its number
    // outdated. Appearing, leaving and appearing again gives 1, 2, 3: the first task wakes to 3
    // and stops, though the gate is on screen again.
    ++m_appearances;
    if (!m_registered)
        return;
    m_registered = false;
    if (m_client)
        m_client->stopPolling();
}

QCoro::Task<void> PublishGate::appearance(quint64 number) {
    QPointer<PublishClient> client = m_client;
    if (!client)
        co_return;
    const QString base = m_context.preferences ? m_context.preferences->stringOr(publishAPIBaseKey) : QString();
    client->configureAPI(base);
    // Taken before the wait, while the gate is sure to exist. Afterwards self has to be tested
    // first, since m_appearances is a member of the gate.
    QPointer<PublishGate> self(this);
    // The restore cannot be called off; a gate that left or went away in the
    // meantime only stops caring about it.
    co_await client->restoreSession();
    if (!self || m_appearances != number)
        co_return;
    sync();
}

} // namespace tovrel

/*
 * Turns the publishing client's state into the texts and switches of the sign-in card. The getters
 * ask the client or TovrelAccount afresh on every call, and the client's signals are passed on as
 * a single changed(), after which a view reads everything again. signIn() and cancel() hand the
 * user's action to the client under the same conditions that the getters show.
 */
#include "SignInCardModel.h"

#include "publishing/PublishClient.h"
#include "publishing/TovrelAccount.h"

namespace tovrel {

// The client is kept by reference and read by the getters, so it must outlive this model.
SignInCardModel::SignInCardModel(PublishClient &client, QObject *parent) : QObject(parent), m_client(client) {
    connect(&client, &PublishClient::stateChanged, this, &SignInCardModel::changed);
    connect(&client, &PublishClient::lastErrorChanged, this, &SignInCardModel::changed);
    connect(&client, &PublishClient::droppedProjectHostChanged, this, &SignInCardModel::changed);
}

// A running sign-in outranks an error: while the client works the phase is waiting, even if an
// error is still set.
SignInCardModel::Phase SignInCardModel::phase() const {
    if (m_client.state().isWorking())
        return Phase::waiting;
    return m_client.lastError() ? Phase::error : Phase::idle;
}

bool SignInCardModel::hasPortal() const {
    return !TovrelAccount::webBase().isEmpty();
}

QString SignInCardModel::title() const {
    return QStringLiteral("Sign in to Tovrel");
}

QString SignInCardModel::description() const {
    if (!hasPortal())
        return PublishClient::noProjectMessage;
    return QStringLiteral("Tovrel opens ") + TovrelAccount::host() +
           QStringLiteral(" in your browser. Approve the sign-in there and you come straight back here, signed in. "
                          "This app never sees your password.");
}

QString SignInCardModel::buttonLabel() const {
    return m_client.state().isWorking() ? QStringLiteral("Waiting for your browser…")
                                        : QStringLiteral("Sign in with your browser");
}

bool SignInCardModel::buttonEnabled() const {
    return !m_client.state().isWorking();
}

bool SignInCardModel::showsProgress() const {
    return m_client.state().isWorking();
}

bool SignInCardModel::canCancel() const {
    return m_client.state().isWorking();
}

QString SignInCardModel::cancelLabel() const {
    return QStringLiteral("Cancel");
}

std::optional<QString> SignInCardModel::droppedNotice() const {
    if (!m_client.droppedProjectHost())
        return std::nullopt;
    return QStringLiteral("This app now signs in to Tovrel only. The session it held for ") +
           *m_client.droppedProjectHost() + QStringLiteral(" was removed from this Mac.");
}

std::optional<QString> SignInCardModel::errorText() const {
    return m_client.lastError();
}

QString SignInCardModel::signUpPrompt() const {
    return QStringLiteral("No account yet?");
}

QString SignInCardModel::signUpLabel() const {
    return QStringLiteral("Create one at ") + TovrelAccount::host();
}

QUrl SignInCardModel::signUpUrl() const {
    return TovrelAccount::portalUrl(QStringLiteral("sign-up"));
}

// Without a portal the host and its separator are left out, so the line does not begin with a
// stray dot.
QString SignInCardModel::footer() const {
    const QString tail = QStringLiteral("browser sign-in  ·  PKCE");
    return hasPortal() ? TovrelAccount::host() + QStringLiteral("  ·  ") + tail : tail;
}

// The check on the button matters because keyboard shortcuts call this slot directly, where a
// disabled button would not stop them.
void SignInCardModel::signIn() {
    if (!buttonEnabled())
        return;
    // Without a portal the browser would be sent nowhere: say so the way a
    // build without a backend project does.
    if (!hasPortal()) {
        m_client.setLastError(PublishClient::noProjectMessage);
        return;
    }
    m_client.signInWithBrowser(); // not awaited: the client's state drives the card
}

// Outside a running sign-in this does nothing, so a late click cannot reach the client.
void SignInCardModel::cancel() {
    if (canCancel())
        m_client.cancelSignIn();
}

} // namespace tovrel

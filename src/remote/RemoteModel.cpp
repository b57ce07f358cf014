/*
 * Keeps the state behind a page that lists organisations and their Macs, connects to one Mac and
 * controls one phone on it. loadMacs() fills the directory, connectMac() makes a link whose
 * connectTask() reads the phones, and takeControl() starts claimTask(), which stores the phone
 * once its lease is granted. These coroutines outlive the call that started them, so after a
 * network wait they check that the model still exists and their work is still current: m_loads for
 * the directory, the link object for a connect, m_claims for a claim. drop() ends a hold and
 * outdates a claim under way. Typing, home and swipes reach the phone only while m_held is true.
 */
#include "remote/RemoteModel.h"

#include "core/Clock.h"
#include "core/ShownText.h"
#include "remote/RemoteCopy.h"
#include "remote/RemotePhone.h"

#include <QPointer>
#include <QTextDocument>

namespace tovrel {

namespace {

using Case = RemoteFailure::Case;

// Start and end points between 0 and 1. y grows downward, so an upward swipe runs from 0.72 to
// 0.28.
struct SwipePath {
    double x0, y0, x1, y1;
};

SwipePath swipePath(RemoteModel::Swipe direction) {
    switch (direction) {
    case RemoteModel::Swipe::up:
        return {0.5, 0.72, 0.5, 0.28};
    case RemoteModel::Swipe::down:
        return {0.5, 0.28, 0.5, 0.72};
    case RemoteModel::Swipe::left:
        return {0.72, 0.5, 0.28, 0.5};
    case RemoteModel::Swipe::right:
        return {0.28, 0.5, 0.72, 0.5};
    }
    // Reached only by a value outside the enum, which then swipes up.
    return {0.5, 0.72, 0.5, 0.28};
}

} // namespace

RemoteModel::RemoteModel(RemotePorts ports, QObject *parent) : QObject(parent), m_ports(std::move(ports)) {
    // takeControl() dereferences the sleeper, so a null one is replaced here.
    if (!m_ports.sleeper)
        m_ports.sleeper = &Sleeper::system();
}

RemoteModel::~RemoteModel() {
    // The page's widgets are going too: nobody is told.
    blockSignals(true);
    // The release this starts keeps its phone alive by itself, so the lease is still given back
    // after the model is gone.
    drop();
}

const QString &RemoteModel::hint() {
    static const QString text = QStringLiteral("Connect to a Mac, then click a phone to take control.");
    return text;
}

const QString &RemoteModel::takingControl() {
    static const QString text = QStringLiteral("Taking control\u2026");
    return text;
}

const QString &RemoteModel::noOrg() {
    static const QString text = QStringLiteral("You are not in an org yet.");
    return text;
}

const QString &RemoteModel::connecting() {
    static const QString text = QStringLiteral("Connecting\u2026");
    return text;
}

const QString &RemoteModel::noPhones() {
    static const QString text = QStringLiteral("No phones on this Mac are assigned to you.");
    return text;
}

QString RemoteModel::claimRefused(const QString &name) {
    return ShownText::inSentence(name) + QStringLiteral(" could not be claimed \u2014 it may be in use.");
}

QString RemoteModel::releaseHelp(const QString &name) {
    return Qt::convertFromPlainText(QStringLiteral("Release ") + ShownText::inSentence(name) +
                                        QStringLiteral(" for agents and other operators"),
                                    Qt::WhiteSpaceNormal);
}

// Looks at the row's status as well as a pending claim; takeControl() tests only the claim and the
// link.
bool RemoteModel::canClick(const RemoteLink::Phone &phone) const {
    return !m_claiming && phone.status == QLatin1String("ready");
}

void RemoteModel::setStatus(std::optional<QString> status) {
    // An unchanged status emits nothing.
    if (status == m_status)
        return;
    m_status = std::move(status);
    Q_EMIT statusChanged();
}

void RemoteModel::appeared() {
    loadMacs();
}

void RemoteModel::disappeared() {
    // Outdates a directory read under way, which stops at its next check. The link and its phones
    // are kept.
    ++m_loads;
    drop();
}

// Reads the memberships, then the Macs of one organisation after another. A newer call outdates
// this one, so two overlapping reads never both write the directory.
QCoro::Task<void> RemoteModel::loadMacs() {
    QPointer<RemoteModel> self(this);
    const quint64 run = ++m_loads;
    std::optional<QString> token;
    if (m_ports.accessToken) {
        QCoro::Task<std::optional<QString>> asking = m_ports.accessToken();
        token = co_await asking;
    }
    // self comes first: m_loads is a member and must not be read once the model is gone.
    if (!self || run != m_loads)
        co_return;
    if (!token || token->isEmpty()) {
        setStatus(RemoteFailure(Case::notSignedIn).description());
        co_return;
    }
    const QString url = m_ports.backendURL;
    const QString key = m_ports.backendAnonKey;
    QCoro::Task<Result<QList<OrgRegistration::Membership>>> reading =
        RemoteLink::fetchOrgs(url, key, *token, m_ports.sender());
    const Result<QList<OrgRegistration::Membership>> memberships = co_await reading;
    if (!self || run != m_loads)
        co_return;
    if (!memberships) {
        setStatus(RemoteCopy::failure(memberships.error()));
        co_return;
    }
    // A successful but empty answer clears the old directory, whereas a failed read leaves it as
    // it was.
    if (memberships->isEmpty()) {
        m_orgs.clear();
        Q_EMIT directoryChanged();
        setStatus(noOrg());
        co_return;
    }
    // Collected aside and published in one step: if the second of three organisations fails,
    // nothing of the first is shown either.
    QList<Org> read;
    for (const OrgRegistration::Membership &membership : *memberships) {
        QCoro::Task<Result<QList<OrgRegistration::MachineRow>>> readingMacs =
            RemoteLink::fetchMacs(url, key, *token, membership.orgId, m_ports.sender());
        const Result<QList<OrgRegistration::MachineRow>> macs = co_await readingMacs;
        if (!self || run != m_loads)
            co_return;
        if (!macs) {
            // The directory on screen stays whole.
            setStatus(RemoteCopy::failure(macs.error()));
            co_return;
        }
        read.append(Org{membership.orgId, membership.orgName.value_or(QStringLiteral("Org")), *macs});
    }
    m_orgs = read;
    Q_EMIT directoryChanged();
    setStatus(std::nullopt);
}

// The phone held so far goes back first, through the old link, which that phone keeps for itself.
void RemoteModel::connectMac(const QString &orgId, const OrgRegistration::MachineRow &mac) {
    drop();
    m_phones.clear();
    const std::optional<QUrl> base = m_ports.apiBase ? m_ports.apiBase() : std::nullopt;
    if (!base) {
        Q_EMIT directoryChanged();
        setStatus(RemoteFailure(Case::insecureAPI).description());
        return;
    }
    auto link = RemoteLink::make(*base, orgId, mac.id, m_ports.accessToken, m_ports.sender());
    // Set before connectTask() starts, because the task compares its link with this one.
    // Connecting to the same Mac again makes a new object, so the earlier task's answers are
    // ignored.
    m_link = link;
    m_linkedMac = mac.id;
    Q_EMIT directoryChanged();
    setStatus(connecting());
    connectTask(link);
}

QCoro::Task<void> RemoteModel::connectTask(std::shared_ptr<RemoteLink> link) {
    QPointer<RemoteModel> self(this);
    QCoro::Task<Status> connectingLink = link->connect();
    const Status connected = co_await connectingLink;
    if (!self || m_link != link)
        co_return;
    // The phone list was emptied by connectMac() and stays empty on this path.
    if (!connected) {
        setStatus(RemoteCopy::failure(connected.error()));
        co_return;
    }
    QCoro::Task<Result<QList<RemoteLink::Phone>>> listing = link->phones();
    const Result<QList<RemoteLink::Phone>> phones = co_await listing;
    if (!self || m_link != link)
        co_return;
    if (!phones) {
        setStatus(RemoteCopy::failure(phones.error()));
        co_return;
    }
    m_phones = *phones;
    Q_EMIT directoryChanged();
    setStatus(m_phones.isEmpty() ? std::optional(noPhones()) : std::nullopt);
}

void RemoteModel::takeControl(const RemoteLink::Phone &row, const RemoteClick &click) {
    if (m_claiming || !m_link)
        return;
    drop();
    // Read after drop() has raised the counter; a value taken before it would make this claim
    // outdated from the start.
    const int generation = m_claims;
    QPointer<RemoteModel> self(this);
    auto phone = RemotePhone::make(
        row.key, m_link,
        [self, generation](RemoteFailure failure) {
            // Told from inside the phone's own work: the page reacts on its
            // own turn of the event loop.
            if (!self)
                return;
            QMetaObject::invokeMethod(
                self.data(),
                [self, generation, failure] {
                    if (self)
                        self->lost(generation, failure);
                },
                Qt::QueuedConnection);
        },
        *m_ports.sleeper, m_ports.heldLeases);
    // The key did not pass the device key check. The phone held before has already been dropped.
    if (!phone)
        return;
    m_claiming = true;
    Q_EMIT directoryChanged();
    Q_EMIT controlChanged();
    claimTask(phone, click, row.name, generation);
}

QCoro::Task<void> RemoteModel::claimTask(std::shared_ptr<RemotePhone> phone, RemoteClick click, QString name,
                                        int generation) {
    QPointer<RemoteModel> self(this);
    QCoro::Task<bool> asking = phone->claim(click);
    const bool granted = co_await asking;
    if (!self) {
        // The page is gone: nobody will use this lease.
        if (granted)
            phone->release();
        co_return;
    }
    // Cleared for an overtaken claim too, since takeControl() refuses every row while it is set.
    m_claiming = false;
    // A claim started at generation 5 and followed by a drop finds 6 here: a granted lease goes
    // back and the status line is left alone.
    if (m_claims == generation) {
        if (granted) {
            m_phone = phone;
            m_phoneName = name;
            m_held = true;
            setStatus(std::nullopt);
        } else {
            setStatus(claimRefused(name));
        }
    } else if (granted) {
        // Overtaken by a drop while the lease was on its way: give it back.
        phone->release();
    }
    Q_EMIT directoryChanged();
    Q_EMIT controlChanged();
}

// m_phone and its name stay after a loss while m_held stops further input. A loss queued before a
// drop carries an old generation and is ignored.
void RemoteModel::lost(int generation, RemoteFailure failure) {
    if (m_claims != generation)
        return;
    m_held = false;
    setStatus(RemoteCopy::failure(failure.toError()));
    Q_EMIT controlChanged();
}

void RemoteModel::drop() {
    // Raised even when nothing is held, because a claim may still be waiting for its answer.
    ++m_claims;
    const bool wasHeld = m_held;
    m_held = false;
    if (m_phone)
        m_phone->release();
    const bool hadPhone = m_phone != nullptr;
    m_phone.reset();
    // After lost() the phone is no longer held but still set, so removing it also has to be told.
    if (wasHeld || hadPhone)
        Q_EMIT controlChanged();
}

void RemoteModel::setTyping(const QString &text) {
    if (text == m_typing)
        return;
    m_typing = text;
    Q_EMIT typingChanged();
}

void RemoteModel::sendTyping() {
    if (m_typing.isEmpty() || !m_phone || !m_held)
        return;
    // Copied first, because setTyping() empties the member. The field clears at once, without
    // waiting for the Mac's answer.
    const QString text = m_typing;
    setTyping(QString());
    m_phone->type(text);
}

void RemoteModel::pressHome() {
    if (m_phone && m_held)
        m_phone->home();
}

void RemoteModel::pressSwipe(Swipe direction) {
    if (!m_phone || !m_held)
        return;
    const SwipePath p = swipePath(direction);
    m_phone->swipe(p.x0, p.y0, p.x1, p.y1);
}

} // namespace tovrel

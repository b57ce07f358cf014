/*
 * Turns the live objects of the application context into callbacks that the main window and its
 * start-up sequence call. The publishing client is held through a QPointer, and a callback that
 * tests it does nothing or returns an empty value once the client is gone. Farm, notifier and
 * preferences are captured as plain pointers, so they must still exist whenever a callback uses
 * them.
 */
#include "app/PublishWiring.h"

#include "app/AppContext.h"
#include "farm/FarmClient.h"
#include "farm/Notifier.h"
#include "machinelink/MachineLinkBootstrap.h"
#include "platform/Transfers.h"
#include "platform/Preferences.h"
#include "publishing/LegacySupabaseSettings.h"
#include "publishing/PublishClient.h"
#include "publishing/SignInView.h"

#include <QPointer>

namespace tovrel::PublishWiring {

namespace {

constexpr std::chrono::milliseconds kFarmPollInterval{1500};

// Each lambda keeps its own QPointer, since the pass can outlast the window; a client lost
// meanwhile then reads as no token and no API base.
MachineLinkPorts machineLinkPorts(QPointer<PublishClient> publish) {
    // The machine link's own transfers, which outlive every pass.
    Transfers &network = Transfers::of(Peer::machineLink);
    return MachineLinkPorts::live(
        [publish]() -> QCoro::Task<std::optional<QString>> {
            // Tested on each call, not when the ports are made.
            if (!publish)
                co_return std::nullopt;
            co_return co_await publish->accessToken();
        },
        [publish]() -> std::optional<QUrl> { return publish ? publish->apiBase() : std::nullopt; }, network);
}

} // namespace

ContentModel::Session session(const PublishClient &publish) {
    ContentModel::Session s;
    const SignInState &state = publish.state();
    // Signed in is tested first, so a state both signed in and working maps to SignedIn; one that
    // is neither maps to SignedOut.
    s.kind = state.isSignedIn() ? ContentModel::Session::SignedIn
             : state.isWorking() ? ContentModel::Session::Working
                                 : ContentModel::Session::SignedOut;
    s.email = state.email();
    s.restoreSettled = publish.restoreSettled();
    return s;
}

MainWindowWiring make(const AppContext &context, Desktop &desktop) {
    QPointer<PublishClient> publish(context.publish);
    FarmClient *farm = context.farm;
    Notifier *notifier = context.notifier;
    Preferences *prefs = context.preferences;

    MainWindowWiring w;
    w.session = [publish] { return publish ? session(*publish) : ContentModel::Session{}; };
    w.publishAlerts = [publish] { return publish ? publish->alerts() : QList<Alert>(); };
    w.observe = [publish](QObject *receiver, std::function<void()> changed) {
        if (!publish)
            return;
        // The receiver is the context of all three connections: Qt drops them when it or the
        // client is destroyed, so nothing has to disconnect.
        QObject::connect(publish, &PublishClient::stateChanged, receiver, changed);
        QObject::connect(publish, &PublishClient::restoreSettledChanged, receiver, changed);
        QObject::connect(publish, &PublishClient::alertsChanged, receiver, changed);
    };
    w.signInCard = [publish, &desktop]() -> QWidget * { return new SignInView(*publish, desktop); };

    StartupPorts &p = w.ports;
    p.requestNotifications = [notifier] {
        if (notifier)
            notifier->requestAuthorization();
    };
    p.startFarmPoll = [farm] { farm->startPolling(kFarmPollInterval); };
    p.migrateLegacySettings = [prefs, publish](const QString &builtInURL) {
        // The callback tests the client when it is called, apart from the preferences, which are
        // used at once.
        LegacySupabaseSettings::migrate(*prefs, builtInURL, [publish](const QString &host) {
            if (publish)
                publish->forgetProject(host);
        });
    };
    p.configure = [publish](const QString &url, const QString &key) {
        if (publish)
            publish->configure(url, key);
    };
    p.configureAPI = [publish](const QString &base) {
        if (publish)
            publish->configureAPI(base);
    };
    // Without a client the coroutine completes at once, so a caller awaiting it carries on.
    p.restoreSession = [publish]() -> QCoro::Task<void> {
        if (publish)
            co_await publish->restoreSession();
    };
    p.startMachineLink = [publish] {
        if (!publish)
            return;
        // Neither awaited nor cancelled: the pass outlives the window.
        MachineLinkBootstrap::shared().run(machineLinkPorts(publish));
    };
    return w;
}

} // namespace tovrel::PublishWiring

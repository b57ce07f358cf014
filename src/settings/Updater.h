#pragma once

#include "platform/Transfers.h"
#include "platform/Transfer.h"

#include "settings/UpdateCompat.h"

#include "core/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tovrel {

class Sleeper;

// A feed request the server refused.
struct BadAppcastResponse {
    int status = 0;
    QString description() const {
        return QStringLiteral("the appcast server answered HTTP ") + QString::number(status);
    }
    Error error() const { return Error(description(), QStringLiteral("BadAppcastResponse"), status); }
};

// The failure of a feed request answered in something other than HTTP: no
// status refused it, and what came is no feed that could be read.
inline const QString appcastNotHttpText = QStringLiteral("the appcast server answered, but not in HTTP");

// Raised by the owner of a poll loop to end it; wakes the loop's sleep.
class UpdatePollStop : public QObject {
    Q_OBJECT
public:
    void stop() {
        if (m_stopped)
            return;
        m_stopped = true;
        Q_EMIT stopped();
    }
    bool isStopped() const { return m_stopped; }
Q_SIGNALS:
    void stopped();

private:
    bool m_stopped = false;
};

// The application's one update checker: fetches the release feed, reads it,
// asks the compatibility gate whether this window is the bundle on disk, and
// publishes one state for the settings page. It only tells; installing is the
// app-update framework's business.
class Updater : public QObject {
    Q_OBJECT
public:
    using Fetch = std::function<QCoro::Task<Result<QByteArray>>(QUrl)>;

    struct State {
        enum class Kind { idle, checking, upToDate, updateAvailable, updateWithheld, checkFailed };
        Kind kind = Kind::idle;
        QDateTime checkedAt;                 // upToDate
        QString version;                     // updateAvailable, updateWithheld
        QUrl downloadURL;                    // updateAvailable
        std::optional<QString> releaseNotes; // updateAvailable
        QString reason;                      // updateWithheld
        QString message;                     // checkFailed

        static State idle() { return {}; }
        static State checking() { return {Kind::checking, {}, {}, {}, {}, {}, {}}; }
        static State upToDate(QDateTime at) { return {Kind::upToDate, std::move(at), {}, {}, {}, {}, {}}; }
        static State updateAvailable(QString version, QUrl url, std::optional<QString> notes) {
            return {Kind::updateAvailable, {}, std::move(version), std::move(url), std::move(notes), {}, {}};
        }
        static State updateWithheld(QString version, QString reason) {
            return {Kind::updateWithheld, {}, std::move(version), {}, {}, std::move(reason), {}};
        }
        static State checkFailed(QString message) { return {Kind::checkFailed, {}, {}, {}, {}, {}, std::move(message)}; }
        bool operator==(const State &) const = default;
    };

    using PollStop = UpdatePollStop;
    using StopFlag = std::shared_ptr<PollStop>;

    static constexpr std::chrono::seconds pollInterval{21'600};
    static constexpr int fetchTimeoutMs = 60'000;
    // A feed lists a release or a few hundred: some hundred kilobytes. It
    // comes whole within two minutes or not at all, however steadily it
    // trickles.
    static constexpr qint64 feedBytes = 8 * Transfer::mib;
    static constexpr std::chrono::milliseconds fetchDeadline = std::chrono::minutes(2);
    static constexpr Transfer::Bounds feedBounds{feedBytes, fetchDeadline};
    static inline const QString notCheckedVerdict =
        QStringLiteral("not checked yet — the installed bundle has not been read");

    // https://<release feed host>/appcast.xml: the build's host, or the one
    // (with its port, if any) that TOVREL_RELEASE_FEED_HOST names at run time.
    static QUrl defaultAppcastURL();

    // Every argument after the feed may be left out: the running bundle's own
    // versions (read once at start; "dev" when it has none), the running
    // bundle's folder, and a plain GET through `network` (the update feed's
    // own transfers when none is given). `sleeper` defaults to one that counts suspended time.
    explicit Updater(QUrl appcastURL, std::optional<QString> shortVersion = std::nullopt,
                     std::optional<QString> build = std::nullopt,
                     std::optional<QString> installedBundlePath = std::nullopt, Fetch fetch = {},
                     Sleeper *sleeper = nullptr, Transfers *network = nullptr, QObject *parent = nullptr);
    ~Updater() override;

    const State &state() const { return m_state; }
    const UpdateCompat::Compatibility &compatibility() const { return m_compatibility; }
    const std::optional<QString> &dismissedVersion() const { return m_dismissedVersion; }
    void setDismissedVersion(std::optional<QString> version);
    const QUrl &appcastURL() const { return m_appcastURL; }
    // Starts no check: the next one reads the new feed.
    void setAppcastURL(QUrl url);
    // True while an offer is shown whose version was not dismissed.
    bool showsUpdateBadge() const;

    const QString &shortVersion() const { return m_shortVersion; }
    const std::optional<QString> &build() const { return m_build; }
    const std::optional<QString> &bundleShortVersion() const { return m_bundleShortVersion; }
    const std::optional<QString> &bundleBuild() const { return m_bundleBuild; }
    const QString &installedBundlePath() const { return m_installedBundlePath; }

    // One complete check; never fails, every outcome lands in state(). When a
    // later check starts before this one's fetch returns, this one's outcome
    // is dropped: the newest check decides.
    QCoro::Task<void> check();
    // Checks at once, then every pollInterval until `stop` is raised; a stop
    // raised during the sleep wakes it and ends the loop without a check.
    QCoro::Task<void> runPollLoop(StopFlag stop);

    // One plain GET: redirects followed but never from https to http, a
    // 60-second transfer limit, the feed's bounds above (others are for
    // tests), a status outside 2xx is BadAppcastResponse, an answer not in
    // HTTP fails with appcastNotHttpText.
    static QCoro::Task<Result<QByteArray>> httpFetch(Transfers &network, QUrl url,
                                                     Transfer::Bounds bounds = feedBounds);

Q_SIGNALS:
    // Any of state, compatibility, dismissedVersion or appcastURL changed.
    void changed();

private:
    void setState(State state);
    void logVerdict(const UpdateCompat::Compatibility &verdict) const;

    State m_state;
    UpdateCompat::Compatibility m_compatibility = UpdateCompat::Compatibility::undetermined(notCheckedVerdict);
    std::optional<QString> m_dismissedVersion;
    QUrl m_appcastURL;
    QString m_shortVersion;
    std::optional<QString> m_build;
    std::optional<QString> m_bundleShortVersion;
    std::optional<QString> m_bundleBuild;
    QString m_installedBundlePath;
    Fetch m_fetch;
    Sleeper &m_sleeper;
    quint64 m_generation = 0;
};

} // namespace tovrel

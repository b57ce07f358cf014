#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace tovrel {

class Sleeper;

// Checks the release feed: at once when a main window comes up, then every
// six hours while it stays. A failed check is kept in the observable state,
// never thrown.
class Updater : public QObject {
    Q_OBJECT
public:
    using Fetch = std::function<QCoro::Task<Result<QByteArray>>(QUrl)>;
    // Raised by the owner to end runPollLoop(); shared so the loop can read
    // it after its owner is gone.
    using StopFlag = std::shared_ptr<bool>;

    enum class Phase { Idle, Checking, Checked, Failed };

    static constexpr std::chrono::seconds pollInterval{21'600};
    static inline const QString notCheckedVerdict =
        QStringLiteral("not checked yet — the installed bundle has not been read");

    static QUrl defaultAppcastURL();

    // Every argument after the feed may be left out: the running version
    // (else "dev"), build and installation path, and a plain HTTP GET of the
    // feed are used then. `sleeper` defaults to the system's.
    explicit Updater(QUrl appcastURL, std::optional<QString> shortVersion = std::nullopt,
                     std::optional<QString> build = std::nullopt,
                     std::optional<QString> installedBundlePath = std::nullopt, Fetch fetch = {},
                     Sleeper *sleeper = nullptr, QObject *parent = nullptr);
    ~Updater() override;

    const QUrl &appcastURL() const { return m_appcastURL; }
    const QString &shortVersion() const { return m_shortVersion; }
    const QString &build() const { return m_build; }
    const QString &installedBundlePath() const { return m_installedBundlePath; }
    Phase phase() const { return m_phase; }
    const std::optional<QString> &lastError() const { return m_lastError; }
    const QString &compatibility() const { return m_compatibility; }

    // One fetch of the feed.
    QCoro::Task<void> check();
    // Checks at once, then after every pollInterval until `stop` is raised;
    // a stop raised during a sleep ends the loop when it wakes, unchecked.
    QCoro::Task<void> runPollLoop(StopFlag stop);

Q_SIGNALS:
    void stateChanged();

private:
    QCoro::Task<Result<QByteArray>> httpFetch(QUrl url);
    void setState(Phase phase, std::optional<QString> error);

    QUrl m_appcastURL;
    QString m_shortVersion;
    QString m_build;
    QString m_installedBundlePath;
    Fetch m_fetch;
    Sleeper &m_sleeper;
    QNetworkAccessManager *m_network = nullptr;
    Phase m_phase = Phase::Idle;
    std::optional<QString> m_lastError;
    QString m_compatibility = notCheckedVerdict;
};

} // namespace tovrel

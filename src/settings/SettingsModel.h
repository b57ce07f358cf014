#pragma once

#include "settings/Updater.h"

#include "farmservice/FarmPhrase.h"
#include "farmservice/FarmUnitRow.h"
#include "farmservice/FarmVersion.h"
#include "platform/InfoPlist.h"

#include <QList>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace tovrel {

class Desktop;
class FarmClient;
class FarmDaemon;
class FarmToken;
class Preferences;
class PublishClient;
class Relauncher;
class UpdateDriver;

// The logic of the settings page, free of widgets: what each section shows,
// which buttons are enabled, and what the buttons do. One model per page;
// leaving the page drops it with its state.
class SettingsModel : public QObject {
    Q_OBJECT
public:
    struct Ports {
        FarmClient *farm = nullptr;
        PublishClient *publish = nullptr;
        Updater *updater = nullptr;             // null: one of the page's own on the built-in feed
        UpdateDriver *updateDriver = nullptr;
        Preferences *preferences = nullptr;
        FarmToken *farmToken = nullptr;
        Desktop *desktop = nullptr;
        Relauncher *relauncher = nullptr;      // null: the live one
        const FarmDaemon *daemon = nullptr;    // null: the live farm service
        const InfoPlist *runningInfo = nullptr; // null: the running bundle's
        std::function<void(QWidget *parent)> openSetupWizard;
    };

    static inline const QString notificationsKey = QStringLiteral("notificationsEnabled");
    static inline const QString publishAPIBaseKey = QStringLiteral("publishAPIBase");
    static inline const QString appcastURLKey = QStringLiteral("appcastURL");

    explicit SettingsModel(Ports ports, QObject *parent = nullptr);
    ~SettingsModel() override;

    const Ports &ports() const { return m_ports; }

    // Each time the page comes on screen: the token status, the farm versions
    // and the service states are read again.
    void appeared();

    // ---- Account ----------------------------------------------------------
    // The "Signed in as" value; none unless signed in.
    std::optional<QString> signedInAs() const;
    QString manageAccountTitle() const;
    QUrl manageAccountURL() const;
    void openManageAccount() const;
    QCoro::Task<void> signOut();

    // ---- Farm connection --------------------------------------------------
    // Whether the last poll read one of the farm's lists.
    bool farmConnected() const;
    QString endpointText() const;
    QString devicesText() const;
    // Shown only while the farm is unreachable (farmConnected() false).
    std::optional<QString> farmErrorText() const;

    // ---- Farm API token ---------------------------------------------------
    enum class TokenStatus { bearer, none, checking, hidden };
    const QString &tokenDraft() const { return m_tokenDraft; }
    void setTokenDraft(const QString &text);
    bool canSaveToken() const;
    TokenStatus tokenStatus() const;
    const std::optional<bool> &farmTokenConfigured() const { return m_tokenConfigured; }
    const std::optional<QString> &farmTokenError() const { return m_tokenError; }
    QCoro::Task<void> refreshFarmTokenStatus();
    // The draft is emptied before anything else, whatever the outcome.
    QCoro::Task<void> saveToken();
    QCoro::Task<void> clearToken();
    // The folder whose ".project" the token is written into.
    QString tokenRoot() const;

    // ---- Publishing API ---------------------------------------------------
    QString publishAPIBase() const;
    void setPublishAPIBase(const QString &text);
    bool canApplyPublishAPIBase() const;
    void applyPublishAPIBase();
    bool writesEnabled() const;
    QString publishBasePlaceholder() const;

    // ---- Set up this Mac, Notifications -----------------------------------
    QString linkStatusText() const;
    bool canOpenSetupWizard() const { return bool(m_ports.openSetupWizard); }
    void openSetupWizard(QWidget *parent) const;
    bool notificationsEnabled() const;
    void setNotificationsEnabled(bool on);

    // ---- Updates and About ------------------------------------------------
    Updater &updater() const { return *m_ports.updater; }
    bool isInstallConfigured() const;
    QString checkButtonTitle() const;
    bool canCheck() const;
    QCoro::Task<void> check();
    // The offered version while the badge shows.
    std::optional<QString> badgeVersion() const;
    void dismissBadge();
    // Only https downloads reach the browser.
    bool canOpenDownload() const;
    void openDownload() const;
    void promptInstall() const;
    // The release notes to show, cut at six lines; none when empty or absent.
    std::optional<QString> releaseNotesShown() const;
    static QString cutLines(const QString &text, int lines);
    QString appcastText() const;
    QString appcastOverride() const;
    void setAppcastOverride(const QString &text);
    bool canApplyAppcastOverride() const;
    // The maker's feeds are https (plain http only on this machine); anything
    // else, or text that is no address, is ignored without a message.
    bool applyAppcastOverride();
    static std::optional<QUrl> parseAppcastOverride(const QString &stored);
    QString appVersion() const;
    static QString appVersion(const InfoPlist &info);
    QString installedOnDiskText() const;
    void restartToInstalledVersion() const;
    static QUrl makerSite();

    // ---- Farm daemon ------------------------------------------------------
    const FarmDaemon &daemon() const;
    QString farmctlPath() const;
    bool farmPresent() const;
    bool installable() const;
    bool registered() const;
    bool showsInstallBlock() const;
    bool showsNoFarmLine() const;
    bool showsInstalledBlock() const;
    bool showsLeftoverBlock() const;
    QString installState() const;

    struct VersionText {
        enum class Style { plain, failed, secondary };
        QString text;
        Style style = Style::secondary;
        bool operator==(const VersionText &) const = default;
    };
    static VersionText versionText(const std::optional<FarmVersion::ReadResult> &result);
    static bool farmUpdateAvailable(const std::optional<FarmVersion::ReadResult> &bundled,
                                    const std::optional<FarmVersion::ReadResult> &installed,
                                    const std::optional<FarmVersion::CommandAvailability> &command);
    static QString farmUpdateTooltip(const std::optional<FarmVersion::ReadResult> &bundled,
                                     const std::optional<FarmVersion::ReadResult> &installed,
                                     const std::optional<FarmVersion::CommandAvailability> &command);
    bool farmUpdateAvailable() const;
    QString farmUpdateTooltip() const;

    bool installing() const { return m_installing; }
    const std::optional<FarmPhrase> &installError() const { return m_installError; }
    const std::optional<QString> &supersededPath() const { return m_supersededPath; }
    const std::optional<FarmVersion::ReadResult> &installedFarmVersion() const { return m_installedVersion; }
    const std::optional<FarmVersion::ReadResult> &bundledFarmVersion() const { return m_bundledVersion; }
    const std::optional<FarmVersion::ReadResult> &daemonFarmVersion() const { return m_daemonVersion; }
    const std::optional<FarmVersion::CommandAvailability> &farmUpgradeCommand() const { return m_upgradeCommand; }
    bool upgradingFarm() const { return m_upgrading; }
    const std::optional<FarmPhrase> &farmUpgradeMessage() const { return m_upgradeMessage; }
    const std::optional<QList<FarmUnitRow>> &serviceRows() const { return m_serviceRows; }
    bool serviceLoaded() const { return m_serviceLoaded; }
    const std::optional<FarmPhrase> &serviceAction() const { return m_serviceAction; }
    bool uninstallingService() const { return m_uninstalling; }

    // Each returns at once; the work runs on a worker thread and its result
    // is published here when it ends.
    QCoro::Task<void> loadFarmVersions();
    QCoro::Task<void> loadServiceStatus();
    QCoro::Task<void> install();
    QCoro::Task<void> upgradeFarm();
    QCoro::Task<void> uninstallService();

Q_SIGNALS:
    // Anything the page shows may have changed.
    void changed();

private:
    void setTokenOutcome(std::optional<bool> configured, std::optional<QString> error);

    Ports m_ports;
    std::unique_ptr<Relauncher> m_ownRelauncher;
    std::unique_ptr<Updater> m_ownUpdater;

    QString m_tokenDraft;
    std::optional<bool> m_tokenConfigured;
    std::optional<QString> m_tokenError;

    bool m_installing = false;
    std::optional<FarmPhrase> m_installError;
    std::optional<QString> m_supersededPath;
    std::optional<FarmVersion::ReadResult> m_installedVersion;
    std::optional<FarmVersion::ReadResult> m_bundledVersion;
    std::optional<FarmVersion::ReadResult> m_daemonVersion;
    std::optional<FarmVersion::CommandAvailability> m_upgradeCommand;
    bool m_upgrading = false;
    std::optional<FarmPhrase> m_upgradeMessage;
    std::optional<QList<FarmUnitRow>> m_serviceRows;
    bool m_serviceLoaded = false;
    std::optional<FarmPhrase> m_serviceAction;
    bool m_uninstalling = false;
};

} // namespace tovrel

#pragma once

#include "farm/Alert.h"
#include "history/KeyedListModel.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace tovrel {

class Clock;
class FarmClient;
class Preferences;
class PublishClient;

// The logic of the Alerts page without its widgets: the farm's and the
// publishing client's alerts merged under the stored watermark, the header,
// "Clear", and the publishing viewer the page registers while on screen.
//
// The merged list follows its inputs on the next turn of the event loop, so a
// burst of alerts from one farm poll redraws once.
class AlertsModel : public KeyedListModel<Alert, QString> {
    Q_OBJECT
public:
    // What the page needs of the publishing client. Any member may be empty
    // (no publishing: no alerts, no error, nothing to poll).
    struct PublishFeed {
        std::function<QList<Alert>()> alerts;
        std::function<std::optional<QString>()> lastError;
        std::function<void(double seconds)> startPolling;
        std::function<void()> stopPolling;
        // Calls `changed` (while `context` lives) when the alerts or the error change.
        std::function<void(QObject *context, std::function<void()> changed)> observe;

        static PublishFeed live(PublishClient &client);
    };

    static inline const QString clearedBeforeKey = QStringLiteral("alertsClearedBefore");
    static constexpr double pollSeconds = 5;
    static inline const QString publishUnavailableText = QStringLiteral("\u00B7 publish feed unavailable");
    static inline const QString emptyTitle = QStringLiteral("No alerts");
    static inline const QString emptySentence = QStringLiteral(
        "Device quarantines and recoveries surface here, alongside publish failures, deferrals and token problems.");

    // `clock` is the wall clock "Clear" reads; none: the system's.
    AlertsModel(FarmClient &farm, PublishFeed publish, Preferences &preferences, const Clock *clock = nullptr,
                QObject *parent = nullptr);
    ~AlertsModel() override;

    // The alerts listed, newest first, as last drawn.
    const QList<Alert> &merged() const { return rows(); }
    QString countText() const; // "3 alerts"
    bool publishUnavailable() const { return m_publishError.has_value(); }
    bool canClear() const { return !merged().isEmpty(); }
    double clearedBefore() const;

    // Hides every alert listed by moving the watermark to the newest one, but
    // never past now: an alert stamped in the future (a publishing server's
    // clock ahead of ours) stays listed rather than hide every farm alert
    // raised until then. The farm keeps only alerts stamped after the
    // watermark (one that arrived since the list was drawn stays to be seen).
    void clear();

    // The page on screen holds one publishing viewer; leaving releases it.
    void setOnScreen(bool onScreen);
    bool onScreen() const { return m_onScreen; }

    // Merges again now instead of on the next turn.
    void refresh();

    // "<level> alert: <message>".
    static QString accessibilityLabel(const Alert &alert);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    void headerChanged();

protected:
    QString keyOf(const Alert &alert) const override { return alert.id; }
    bool sameContent(const Alert &a, const Alert &b) const override;

private:
    void schedule();

    FarmClient &m_farm;
    PublishFeed m_publish;
    Preferences &m_prefs;
    const Clock &m_clock;
    std::optional<QString> m_publishError;
    bool m_scheduled = false;
    bool m_onScreen = false;
};

} // namespace tovrel

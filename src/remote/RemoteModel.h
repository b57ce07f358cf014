#pragma once

#include "machinelink/OrgRegistration.h"
#include "remote/RemoteClick.h"
#include "remote/RemoteLink.h"
#include "remote/RemotePorts.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace tovrel {

class RemotePhone;

// The Remote page without its widgets: the organisations and their Macs,
// the link to the Mac connected last and its phones, the one phone held,
// the status line and the text to type. Applies an answer only while it is
// still current: a connect's while the link is the same object, a claim's or
// a lost lease's while the claim generation has not moved. Retries nothing.
// Main thread only.
class RemoteModel : public QObject {
    Q_OBJECT
public:
    // One organisation of the list.
    struct Org {
        QString id;
        QString name; // "Org" when the directory gives none
        QList<OrgRegistration::MachineRow> macs;
        bool operator==(const Org &) const = default;
    };

    enum class Swipe { up, down, left, right };

    explicit RemoteModel(RemotePorts ports, QObject *parent = nullptr);
    // Leaving the page gives the held phone back.
    ~RemoteModel() override;

    const QList<Org> &orgs() const { return m_orgs; }
    const std::shared_ptr<RemoteLink> &link() const { return m_link; }
    const std::optional<QString> &linkedMac() const { return m_linkedMac; }
    const QList<RemoteLink::Phone> &phones() const { return m_phones; }
    const std::shared_ptr<RemotePhone> &phone() const { return m_phone; }
    const QString &phoneName() const { return m_phoneName; }
    bool held() const { return m_held; }
    bool claiming() const { return m_claiming; }
    int claims() const { return m_claims; }
    const std::optional<QString> &status() const { return m_status; }
    const QString &typing() const { return m_typing; }
    const RemotePorts &ports() const { return m_ports; }

    // The page came on screen: the directory is read again. Going off
    // screen drops the held phone and abandons a read under way.
    void appeared();
    void disappeared();

    QCoro::Task<void> loadMacs();
    void connectMac(const QString &orgId, const OrgRegistration::MachineRow &mac);
    void takeControl(const RemoteLink::Phone &phone, const RemoteClick &click);
    void drop();

    // The control bar.
    void setTyping(const QString &text);
    void sendTyping();
    void pressHome();
    void pressSwipe(Swipe direction);

    // Whether a phone row may be clicked.
    bool canClick(const RemoteLink::Phone &phone) const;

    static const QString &hint();
    static const QString &takingControl();
    static const QString &noOrg();
    static const QString &connecting();
    static const QString &noPhones();
    static QString claimRefused(const QString &name);
    // The Release button's tooltip, ready to be shown: tooltips read rich
    // text, and the name is the other Mac's, shown as written.
    static QString releaseHelp(const QString &name);

Q_SIGNALS:
    // The list: organisations, the linked Mac, its phones, claiming.
    void directoryChanged();
    void statusChanged();
    // The right column: held, phone, claiming.
    void controlChanged();
    void typingChanged();

private:
    void setStatus(std::optional<QString> status);
    QCoro::Task<void> connectTask(std::shared_ptr<RemoteLink> link);
    QCoro::Task<void> claimTask(std::shared_ptr<RemotePhone> phone, RemoteClick click, QString name, int generation);
    void lost(int generation, RemoteFailure failure);

    RemotePorts m_ports;
    QList<Org> m_orgs;
    std::shared_ptr<RemoteLink> m_link;
    std::optional<QString> m_linkedMac;
    QList<RemoteLink::Phone> m_phones;
    std::shared_ptr<RemotePhone> m_phone;
    QString m_phoneName;
    bool m_held = false;
    bool m_claiming = false;
    int m_claims = 0;
    std::optional<QString> m_status;
    QString m_typing;
    // Raised by each directory read and by leaving the screen.
    quint64 m_loads = 0;
};

} // namespace tovrel

#pragma once

#include "platform/UpdateFramework.h"

#include <QObject>

#include <memory>

namespace tovrel {

struct InfoPlist;

// The bridge to the app-update framework. The framework's controller is made
// at the first request, not at start, and kept; nothing of the update
// checker's state is passed on: the framework reads its own configuration.
class UpdateDriver : public QObject {
    Q_OBJECT
public:
    // The Info.plist entry holding the framework's EdDSA public key.
    static constexpr const char *publicKeyEntry = "SUPublicEDKey";

    explicit UpdateDriver(UpdateFramework *framework = nullptr, QObject *parent = nullptr);
    ~UpdateDriver() override;

    bool hasController() const { return bool(m_controller); }
    // Makes the controller when there is none, then asks for a user-initiated
    // check. Does not look at isConfigured(): the settings page does.
    void promptForUpdate();

    // The running bundle's Info.plist holds a non-empty public key.
    static bool isConfigured();
    static bool isConfigured(const InfoPlist &info);

Q_SIGNALS:
    void controllerChanged();

private:
    UpdateFramework &m_framework;
    std::unique_ptr<UpdateFramework::Controller> m_controller;
};

} // namespace tovrel

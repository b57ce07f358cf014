#pragma once

#include "machinelink/OrgRegistration.h"
#include "machinelink/SetupResumeRecord.h"

#include <QString>

#include <optional>

namespace tovrel {

// One of the four changes the credential writes make to the credential file
// and the setup record. Only the fields of its kind are used.
struct CredentialWrite {
    enum class Kind {
        intent,       // a registration for orgId is about to be sent
        registered,   // the control plane registered this machine
        credential,   // store `text`, the file holding `replacing` now
        forgetIntent, // the registration surely minted nothing: put `restoring` back
    };

    Kind kind = Kind::intent;
    QString orgId;
    std::optional<QString> orgName;
    OrgRegistration::Registration registration;
    QString text; // a secret
    std::optional<QString> replacing;
    std::optional<SetupResumeRecord> restoring;

    static CredentialWrite intent(QString orgId, std::optional<QString> orgName) {
        CredentialWrite w;
        w.kind = Kind::intent;
        w.orgId = std::move(orgId);
        w.orgName = std::move(orgName);
        return w;
    }
    static CredentialWrite registered(OrgRegistration::Registration registration, std::optional<QString> orgName) {
        CredentialWrite w;
        w.kind = Kind::registered;
        w.registration = std::move(registration);
        w.orgName = std::move(orgName);
        return w;
    }
    static CredentialWrite credential(QString text, std::optional<QString> replacing) {
        CredentialWrite w;
        w.kind = Kind::credential;
        w.text = std::move(text);
        w.replacing = std::move(replacing);
        return w;
    }
    static CredentialWrite forgetIntent(std::optional<SetupResumeRecord> restoring) {
        CredentialWrite w;
        w.kind = Kind::forgetIntent;
        w.restoring = std::move(restoring);
        return w;
    }
};

} // namespace tovrel

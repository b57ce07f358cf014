#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace tovrel {

// The control script's answer to "wdasetup ... --json": what it checked on
// this machine, the WebDriverAgent source tree, the build and signing of the
// runner, and the bring-up of phones. All three runs of the setup sheet answer
// in this one form; each step reads its own part.
struct WDASetupReport {
    // One check of this machine; rows are keyed by `check`.
    struct HostCheck {
        QString check; // never empty
        bool hard = false;
        QString state; // never empty
        QString message;
        bool operator==(const HostCheck &) const = default;
    };
    struct SourceResult {
        QString state; // never empty
        QString path;
        QString message;
        bool operator==(const SourceResult &) const = default;
    };
    struct BuildResult {
        QString outcome; // never empty
        QString message;
        QString team;
        bool operator==(const BuildResult &) const = default;
    };
    // The bring-up of one phone; keyed by `udid`.
    struct DeviceResult {
        QString udid;    // never empty
        QString name;
        QString rung;
        QString outcome; // never empty
        QString message;
        bool operator==(const DeviceResult &) const = default;
    };

    QList<HostCheck> host;
    QString team;
    std::optional<SourceResult> source;
    std::optional<BuildResult> build;
    QList<DeviceResult> devices;
    QString aborted;

    // One JSON object (white space around it allowed) without an "error" key;
    // none for anything else, so the caller shows the raw text instead. Whatever
    // the exit status was. Elements without their required non-empty strings
    // are dropped; values of another kind read as their defaults.
    static std::optional<WDASetupReport> parse(const QByteArray &bytes);

    bool operator==(const WDASetupReport &) const = default;
};

} // namespace tovrel

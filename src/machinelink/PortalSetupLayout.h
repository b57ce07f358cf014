#pragma once

#include "machinelink/OwnerBootstrapStage.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tovrel {

// What the section "Portal (owner setup)" shows for one state of its inputs:
// which rows, with which texts, which buttons are there and enabled. Pure, so
// every combination of mode, sign-in and stage is checked without widgets.
struct PortalSetupLayout {
    struct Inputs {
        bool allowlistExists = false;
        bool freshMode = false;
        QString signedInEmail; // empty: not signed in (signed out, signing in, or no e-mail)
        OwnerBootstrapStage stage;
        std::optional<QString> boundEmail;
        QString email;         // the "Email" field, as typed
        QStringList gaps;      // what the gate still lacks
        QString portalHost;
        QString secretsPath;   // the farm's secrets.local.json
    };

    enum class Tone { secondary, restarting, ready, quarantined };
    // What the main button does.
    enum class Action { none, bindSignedIn, runFresh };

    // The allowlist exists: only `intro`, the set-up line.
    bool setUp = false;
    QString intro;
    std::optional<QString> owner; // the "Owner" row
    bool emailField = false;
    QString gaps;                 // empty: no gaps row
    QString signInHint;           // empty: no hint
    Action action = Action::none;
    QString actionTitle;
    bool actionEnabled = false;
    QString linkTitle;            // empty: no sign-up link
    bool spinner = false;
    QString stageText;            // empty: no stage line
    Tone stageTone = Tone::secondary;
    bool bindButton = false;      // "Bind this account as the owner"
    QString modeTitle;            // empty: no mode button
    bool modeEnabled = false;

    static PortalSetupLayout of(const Inputs &inputs);

    // The sentence of a stage; empty for idle. `email` is E, the address the
    // finished stages name.
    static QString stageSentence(const OwnerBootstrapStage &stage, const QString &email, const QString &portalHost);
    static QString gapsSentence(const QStringList &gaps, const QString &secretsPath);

    static inline const QString title = QStringLiteral("Portal (owner setup)");
    static inline const QString notConfirmed = QStringLiteral(
        "Tovrel could not confirm your sign-in just now, so nothing was written. Check the connection (or sign in "
        "again) and retry.");
    static QString otherProject(const QString &name);
};

} // namespace tovrel

#pragma once

#include "core/Result.h"
#include "farmservice/ToolStaging.h"

#include <QString>

#include <optional>
#include <utility>

namespace tovrel {

// Every sentence a stage card of "Set up this Mac" can show about an outcome.
// Cards never show raw error text: the error goes to the log and the card
// keeps one of these, so every sentence the operator reads is in one table.
struct WizardPhrase {
    // Why the control plane, the machine link or the credential file refused;
    // a fragment that follows a phrase's prefix, starting in lower case.
    struct Refusal {
        enum class Kind {
            status,
            signInFirst,
            sessionRefused,
            ownerOnly,
            notFound,
            unreachable,
            unreadable,
            alreadyRegistered,
            busy,
            malformed,
            otherMachine,
            changedUnderfoot,
            disk,
            unknown,
        };
        Kind kind = Kind::unknown;
        int status = 0; // only for Kind::status

        static Refusal of(Kind kind) { return Refusal{kind, 0}; }
        static Refusal httpStatus(int n) { return Refusal{Kind::status, n}; }
        // The refusal an error stands for; the error's own words are not kept.
        static Refusal of(const Error &error);

        QString text() const;
        bool operator==(const Refusal &) const = default;
    };

    enum class Kind {
        // stage 1
        copiedFarmAndMcp,
        copiedFarm,
        copiedMcp,
        copiedFarmAndMcpMovedAside,
        copiedMcpMovedAside,
        fingerprinted,
        nothingCopied,
        notFingerprinted,
        stageNoPayload,
        stageBlocked,
        stageMismatch,
        stageRaced,
        stageFailed,
        // stage 2
        probeNotRunStaging,
        probeNoFarm,
        probeCouldNotRun,
        probeUnreadable,
        itemOK,
        itemMissing,
        itemOffPath,
        itemFailed,
        itemUnknown,
        itemUnrecognised,
        itemNoFix,
        fixFinished,
        fixDidNotFinish,
        // stage 4
        membershipsUnread,
        notRegistered,
        notVerified,
        notSaved,
        registered,
        registeredUnrecorded,
        registeredNotStored,
        notRegisteredNoAPIBase,
        nothingToVerify,
        verifiedGone,
        saved,
        savedUnrecorded,
        // stage 7
        installed,
        installedMovedAside,
        restarted,
        restartFailed,
        // stage 10
        keepAwakeSet,
        keepAwakeCancelled,
        keepAwakeFailed,
        keepAwakeReadFailed,
    };

    Kind kind = Kind::stageFailed;
    int count = 0;    // files copied, or fingerprint entries checked
    Refusal refusal;  // the four refusal-bearing phrases

    static WizardPhrase of(Kind kind) { return WizardPhrase{kind, 0, {}}; }
    static WizardPhrase counting(Kind kind, int count) { return WizardPhrase{kind, count, {}}; }
    static WizardPhrase refusing(Kind kind, Refusal refusal) { return WizardPhrase{kind, 0, refusal}; }

    QString text() const;

    // What a staging report says: the copy and, when something was copied,
    // the fingerprint verdict.
    static std::pair<WizardPhrase, std::optional<WizardPhrase>> staging(const ToolStaging::Report &report);
    // Why a staging attempt refused or failed.
    static WizardPhrase staging(const Error &error);
    // The sentence of one prerequisite's state word (exact, case-sensitive).
    static WizardPhrase doctor(const QString &state);

    bool operator==(const WizardPhrase &o) const {
        if (kind != o.kind)
            return false;
        if (carriesCount())
            return count == o.count;
        if (carriesRefusal())
            return refusal == o.refusal;
        return true;
    }
    bool carriesCount() const;
    bool carriesRefusal() const;
};

} // namespace tovrel

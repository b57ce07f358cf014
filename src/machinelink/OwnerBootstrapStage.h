#pragma once

#include <QString>

namespace tovrel {

// Where one owner-bootstrap run stands. `failed` carries the sentence to show.
struct OwnerBootstrapStage {
    enum class Kind {
        failed,
        idle,
        creatingAccount, // for the views; no run of the model enters it
        writingAllowlist,
        restartingFarm,
        awaitingEmailConfirmation,
        awaitingPortalSignUp,
        done,
        emailExists, // for the views; no run of the model enters it
    };
    Kind kind = Kind::idle;
    QString text; // failed only

    static OwnerBootstrapStage failed(QString sentence) { return {Kind::failed, std::move(sentence)}; }
    static OwnerBootstrapStage of(Kind kind) { return {kind, {}}; }

    // While busy, no run starts and the section's buttons wait.
    bool busy() const {
        return kind == Kind::creatingAccount || kind == Kind::writingAllowlist || kind == Kind::restartingFarm;
    }
    bool operator==(const OwnerBootstrapStage &) const = default;
};

} // namespace tovrel

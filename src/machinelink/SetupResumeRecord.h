#pragma once

#include <QString>

#include <optional>

namespace tovrel {

// The setup resume record, "setup-state.json" in the support root: where this
// machine's registration and tunnel stand, kept across restarts. Written by
// the machine link's credential writes and its tunnel step, read by them and
// by the setup wizard. Absent fields are left out of the file.
struct SetupResumeRecord {
    qint64 version = 1; // every record made here carries 1; rewrites keep what was read
    std::optional<QString> orgId;
    std::optional<QString> orgName;
    std::optional<QString> machineId;
    std::optional<QString> machineName;
    std::optional<QString> registeredAt; // ISO 8601, UTC, whole seconds, "Z"
    // Absent: no registration step touched the record; false: a registration
    // was started or answered but its credential is not stored; true: stored.
    std::optional<bool> credentialSaved;
    std::optional<QString> tunnelHostname;
    std::optional<QString> tunnelProvisionedAt;

    bool operator==(const SetupResumeRecord &) const = default;

    bool namesMachine() const { return machineId.has_value(); }
    // A registration went out and its outcome is unknown.
    bool isUnfinished() const { return !machineId && credentialSaved == false; }
};

} // namespace tovrel

#pragma once

#include <QString>

#include <optional>

namespace tovrel {

// Where the farm's files live on this machine. One record, so that tests and
// callers that must not touch the user's real folders hand in their own.
struct FarmPlaces {
    // The application's support folder: $XDG_DATA_HOME/Kestrelgrove here,
    // ~/Library/Application Support/Kestrelgrove on macOS. Never resolved
    // through links and not created by reading it.
    QString supportRoot;
    // The application's resource folder (AppBundle::resources()), which
    // carries the farm payload; none when the application has none.
    std::optional<QString> resources;
    // The user's home folder.
    QString home;
    // The source tree of a developer build, as fixed at build time and not yet
    // checked; none in every other build.
    std::optional<QString> developmentTree;
    // The farm daemon's user-service file, whose presence means the daemon is
    // registered: the systemd user unit here, the launchd agent on macOS.
    QString agentFile;

    // This user's places, computed once, after the application object exists.
    static const FarmPlaces &live();
};

} // namespace tovrel

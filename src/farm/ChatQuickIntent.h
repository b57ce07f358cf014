#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tovrel {

// What a chat line asks for when the application can carry it out itself
// (roam commands, a status question); anything else is an agent task.
// Two intents are equal when kind and payload are; fields a kind does not
// use stay at their defaults.
struct ChatQuickIntent {
    enum class Kind { roamPin, roamWalk, roamScatter, roamRestore, fleetStatus, agentTask };

    // A built-in place: where a pin or a scatter goes, and where a walk starts and ends.
    struct Place {
        QString title;
        double lat = 0;
        double lon = 0;
        double destLat = 0;
        double destLon = 0;
    };
    struct KnownPlace {
        QStringList keywords; // lower case, tried in order
        Place place;
    };

    static constexpr double scatterRadiusM = 450;

    Kind kind = Kind::agentTask;
    QString placeTitle;
    double lat = 0;
    double lon = 0;
    double destLat = 0;
    double destLon = 0;
    double radiusM = 0;

    bool operator==(const ChatQuickIntent &) const = default;

    static ChatQuickIntent roamPin(QString placeTitle, double lat, double lon);
    static ChatQuickIntent roamWalk(QString placeTitle, double lat, double lon, double destLat, double destLon);
    static ChatQuickIntent roamScatter(QString placeTitle, double lat, double lon, double radiusM);
    static ChatQuickIntent roamRestore() { return of(Kind::roamRestore); }
    static ChatQuickIntent fleetStatus() { return of(Kind::fleetStatus); }
    static ChatQuickIntent agentTask() { return of(Kind::agentTask); }

    static const QList<KnownPlace> &knownPlaces();

    // The first place, in table order, with a keyword anywhere in the text
    // (plain substring: "la" matches inside "place"); the first row when none.
    static Place matchPlaceInPrompt(const QString &text);

    // Pure: the same text always gives the same intent.
    static ChatQuickIntent classify(const QString &text);

private:
    static ChatQuickIntent of(Kind kind) {
        ChatQuickIntent i;
        i.kind = kind;
        return i;
    }
};

} // namespace tovrel

#pragma once

#include <QList>
#include <QString>

class HostileValues;

// The simulated world: organisations and their users. Tables of the database
// interface are meant to grow from here.
struct SimOrg {
    QString id;
    QString name;
};

struct SimUser {
    QString id; // UUID, lower case
    QString email;
    QString orgId;
    QString role; // within the organisation: "owner" or "member"
};

struct SimData {
    QList<SimOrg> orgs;
    QList<SimUser> users;

    // Two users share one organisation (for the two-person rule), a third
    // works alone.
    static SimData standard() {
        SimData d;
        d.orgs = {{QStringLiteral("5e0c1a2b-3c4d-4e5f-8a6b-7c8d9e0f1a2b"), QStringLiteral("Harbor Farm")},
                  {QStringLiteral("9f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a"), QStringLiteral("Solo Studio")}};
        d.users = {{QStringLiteral("3f9a2c1e-5b7d-4e8f-9a0b-1c2d3e4f5a6b"), QStringLiteral("ada@harbor.example"),
                    d.orgs[0].id, QStringLiteral("owner")},
                   {QStringLiteral("8c7b6a5d-4e3f-4a1b-9c8d-7e6f5a4b3c2d"), QStringLiteral("ben@harbor.example"),
                    d.orgs[0].id, QStringLiteral("member")},
                   {QStringLiteral("1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d"), QStringLiteral("cleo@solo.example"),
                    d.orgs[1].id, QStringLiteral("owner")}};
        return d;
    }

    // The standard world with hostile organisation names and e-mail
    // addresses (SimHostile.cpp); ids stay as they are.
    static SimData hostile(const HostileValues &values);

    // `world` with organisation names as long as real ones get: the first
    // one written as one word, as a company's legal name often is.
    static SimData longNames(SimData world) {
        if (world.orgs.size() > 0)
            world.orgs[0].name = QStringLiteral("HarborFarmCooperativeOfLisbonPortoAndFaroCafesBakeriesAndRoasteriesMarketingAndSocialMediaDepartmentLimited");
        if (world.orgs.size() > 1)
            world.orgs[1].name = QStringLiteral("Solo Studio for Photography, Short Video and Social Media Campaigns");
        return world;
    }

    const SimUser *user(const QString &idOrEmail) const {
        for (const SimUser &u : users)
            if (u.id == idOrEmail || u.email.compare(idOrEmail, Qt::CaseInsensitive) == 0)
                return &u;
        return nullptr;
    }
};

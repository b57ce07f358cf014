#pragma once

#include <QString>

#include <optional>

namespace tovrel {

// What a page says when a list the farm keeps could not be had: a title in
// this app's words, the reason as it came, and a foot that says what the
// records still on screen are (none: nothing of the list shows). Widget-free,
// so page models can say it; ListFailureNotice shows it.
struct ListFailure {
    QString title;
    QString reason;
    QString foot;

    bool operator==(const ListFailure &) const = default;

    // The farm's job list: `olderShown` while jobs of the last list that
    // could be read stay on screen.
    static ListFailure jobList(const QString &reason, bool olderShown);

    // A tail of a farm log ("the farm log", "the agent log") shown as
    // `records` ("lines", "steps"): `failure` when it could not be had, with
    // `olderShown` while what the last read brought stays on screen; else
    // the count of its texts that could not be read as log lines and are
    // left out. None for a tail that came whole.
    static std::optional<ListFailure> logTail(const QString &log, const QString &records,
                                              const std::optional<QString> &failure, qsizetype unreadable,
                                              bool olderShown);
};

} // namespace tovrel

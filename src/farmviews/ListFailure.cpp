/*
 * Turns failed or partly unreadable reads into a title, a reason and a note on what is still
 * shown, leaving that note empty when a failed read has no older entries on screen.
 */
#include "farmviews/ListFailure.h"

namespace tovrel {

ListFailure ListFailure::jobList(const QString &reason, bool olderShown) {
    return {QStringLiteral("Could not load the job list"), reason,
            olderShown ? QStringLiteral("The jobs shown are from the last list that could be read: some may have "
                                        "changed or be missing.")
                       : QString()};
}

// A failed read outranks the count of unreadable lines, which is then ignored. Without a failure,
// a count of 0 or less gives no notice, 1 gives "1 line of the farm's reply" and 3 gives "3
// lines". Both `log` and `records` land in the middle of sentences, so they must read as nouns
// there.
std::optional<ListFailure> ListFailure::logTail(const QString &log, const QString &records,
                                                const std::optional<QString> &failure, qsizetype unreadable,
                                                bool olderShown) {
    if (failure) {
        return ListFailure{QStringLiteral("Could not load ") + log, *failure,
                           olderShown ? QStringLiteral("The ") + records +
                                            QStringLiteral(" shown are from the last read that worked: newer ones may "
                                                           "be missing.")
                                      : QString()};
    }
    if (unreadable <= 0)
        return std::nullopt;
    return ListFailure{QStringLiteral("Some lines of ") + log + QStringLiteral(" could not be read"),
                       QString::number(unreadable) +
                           (unreadable == 1 ? QStringLiteral(" line") : QStringLiteral(" lines")) +
                           QStringLiteral(" of the farm's reply could not be read as log lines."),
                       QStringLiteral("They are left out of the ") + records + QStringLiteral(" shown.")};
}

} // namespace tovrel

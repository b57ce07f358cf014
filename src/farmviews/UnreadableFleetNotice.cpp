/*
 * Words the general list notice for the phone list, with one text for a farm that sent nothing and
 * another for a list that could not be read.
 */
#include "farmviews/UnreadableFleetNotice.h"

#include <QPushButton>

namespace tovrel {

// The base makes a button only for a callable function, so an empty one is replaced by one that
// does nothing; the body below uses retryButton() without a check.
UnreadableFleetNotice::UnreadableFleetNotice(std::function<void()> onRetry, QWidget *parent)
    : ListFailureNotice(onRetry ? std::move(onRetry) : [] {}, parent) {
    retryButton()->setToolTip(QStringLiteral("Ask the farm for its phone list again"));
    setReason(QString());
}

void UnreadableFleetNotice::setReason(const QString &reason, bool answered) {
    if (!answered) {
        setText({QStringLiteral("The farm's phone list did not come"), reason,
                 QStringLiteral("The farm sent no phone list this time. The phones below are from the last list it "
                                "sent: some may have changed or be missing.")});
        return;
    }
    setText({QStringLiteral("The farm's phone list could not be read"), reason,
             QStringLiteral("The farm answered, but not with a list this app can read. The phones below are from the "
                            "last list it could read: some may have changed or be missing.")});
}

} // namespace tovrel

#pragma once

#include "design/DangerNotice.h"

#include <QString>

#include <functional>

class QLabel;
class QPushButton;

namespace tovrel {

// Above the phones the page still shows when the farm answered its last poll
// with a phone list this app could not read: says so, why, that the phones
// shown are from the last list that could be read, and offers "Retry". A
// farm that answers is not unreachable, and its phones are not gone.
class UnreadableFleetNotice : public DangerNotice {
    Q_OBJECT
public:
    explicit UnreadableFleetNotice(std::function<void()> onRetry, QWidget *parent = nullptr);

    // The reader's sentence, as the notice shows it: plain, at most a few
    // lines of a few hundred characters. The empty fleet's failure shows it
    // the same way.
    static QString shownReason(const QString &reason);

    void setReason(const QString &reason);

    QString titleText() const;
    QString reasonText() const;
    QString footText() const;
    QPushButton *retryButton() const { return m_retry; }

private:
    QLabel *m_title;
    QLabel *m_reason;
    QLabel *m_foot;
    QPushButton *m_retry;
};

} // namespace tovrel

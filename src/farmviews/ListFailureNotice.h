#pragma once

#include "design/DangerNotice.h"
#include "farmviews/ListFailure.h"

#include <QString>

#include <functional>

class QLabel;
class QPushButton;

namespace tovrel {

class WrapLabel;

// Says that a list the farm keeps could not be had: a title in this app's
// words, the reason as it came (plain, cut to a few lines), a foot that says
// what the records still on screen are, and "Retry" where asking again now
// helps. A list that was refused or never came is not an empty list: pages
// show this in place of their empty state, or over the records of the last
// list that could be read.
class ListFailureNotice : public DangerNotice {
    Q_OBJECT
public:
    // Without `onRetry` the notice has no button: for lists a poll asks for
    // again within seconds anyway.
    explicit ListFailureNotice(std::function<void()> onRetry = {}, QWidget *parent = nullptr);

    // A reason as a notice shows it: plain, at most four lines of 400
    // characters, never cutting a character in half.
    static QString shownReason(const QString &reason);

    // The reason is shown plain and cut; an empty foot is not shown.
    void setText(const ListFailure &text);

    QString titleText() const;
    QString reasonText() const;
    QString footText() const;
    // None without a retry.
    QPushButton *retryButton() const { return m_retry; }

private:
    QLabel *m_title;
    WrapLabel *m_reason;
    QLabel *m_foot;
    QPushButton *m_retry = nullptr;
};

} // namespace tovrel

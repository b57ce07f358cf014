#pragma once

#include "agent/RoundedBox.h"
#include "farm/PendingApproval.h"

#include <QList>

#include <optional>

class QAbstractButton;
class QScrollArea;

namespace tovrel {

class Clock;
class WindowedList;
class WrapLabel;

// "The agent is waiting for your OK": one row per tool call of this phone
// that waits, its summary with "No" and "Approve"; past a few rows they
// scroll inside the banner. The buttons stay enabled while an answer is on
// its way; a row goes when a read no longer lists it. A row is its call's
// for as long as it shows: a press, or the keyboard focus, on one of its
// buttons answers that call, whatever the reads bring meanwhile. A press
// counts only on a row that had shown in its place for a moment before it
// (SteadyPress): one a read just put or moved under the pointer does nothing.
// The fleet page's form reads "Approve to continue", names each call's phone
// in a column of its own and answers "Deny" or "Approve".
class ApprovalBanner : public RoundedBox {
    Q_OBJECT
public:
    enum class Form { phone, fleet };

    explicit ApprovalBanner(QWidget *parent = nullptr);
    explicit ApprovalBanner(Form form, QWidget *parent = nullptr);

    // The clock that times how long a row has shown in its place.
    void setClock(const Clock &clock);

    // Shows the calls again when they differ from those shown.
    void setPending(const QList<PendingApproval> &pending);
    const QList<PendingApproval> &pending() const { return m_pending; }
    // Why the farm's list of waiting calls could not be read: shown under
    // the title, so that no rows do not read as no calls waiting.
    void setReadError(const std::optional<QString> &error);
    // The line shown, empty while there is none.
    QString readErrorText() const;
    // Whether there is anything to show: calls, or a read that failed.
    bool hasContent() const { return !m_pending.isEmpty() || m_readError; }

    // Per row made (those in and near the view), in list order.
    QList<QAbstractButton *> noButtons() const;
    QList<QAbstractButton *> approveButtons() const;
    WindowedList *rowList() const { return m_rows; }
    QScrollArea *rowArea() const { return m_area; }

Q_SIGNALS:
    void answered(const QString &id, bool approve);

private:
    class Row;

    Form m_form;
    QList<PendingApproval> m_pending;
    QScrollArea *m_area;
    WindowedList *m_rows;
    WrapLabel *m_error;
    std::optional<QString> m_readError;
};

} // namespace tovrel

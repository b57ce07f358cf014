#pragma once

#include "agent/RoundedBox.h"
#include "farm/PendingApproval.h"

#include <QList>

#include <optional>

class QAbstractButton;

namespace tovrel {

class WrapLabel;

// "The agent is waiting for your OK": one row per tool call of this phone
// that waits, its summary with "No" and "Approve". The buttons stay enabled
// while an answer is on its way; a row goes when a read no longer lists it.
// The fleet page's form reads "Approve to continue", names each call's phone
// in a column of its own and answers "Deny" or "Approve".
class ApprovalBanner : public RoundedBox {
    Q_OBJECT
public:
    enum class Form { phone, fleet };

    explicit ApprovalBanner(QWidget *parent = nullptr);
    explicit ApprovalBanner(Form form, QWidget *parent = nullptr);

    // Rebuilds the rows when the calls differ from those shown.
    void setPending(const QList<PendingApproval> &pending);
    const QList<PendingApproval> &pending() const { return m_pending; }
    // Why the farm's list of waiting calls could not be read: shown under
    // the title, so that no rows do not read as no calls waiting.
    void setReadError(const std::optional<QString> &error);
    // The line shown, empty while there is none.
    QString readErrorText() const;
    // Whether there is anything to show: calls, or a read that failed.
    bool hasContent() const { return !m_pending.isEmpty() || m_readError; }

    // Per row, in order.
    QList<QAbstractButton *> noButtons() const { return m_no; }
    QList<QAbstractButton *> approveButtons() const { return m_yes; }

Q_SIGNALS:
    void answered(const QString &id, bool approve);

private:
    Form m_form;
    QList<PendingApproval> m_pending;
    QWidget *m_rows;
    WrapLabel *m_error;
    std::optional<QString> m_readError;
    QList<QAbstractButton *> m_no;
    QList<QAbstractButton *> m_yes;
};

} // namespace tovrel

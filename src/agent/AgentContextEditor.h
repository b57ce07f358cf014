#pragma once

#include "design/ClampedLabel.h"
#include "design/ElidingLabel.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QAbstractButton;
class QGraphicsOpacityEffect;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QVBoxLayout;

namespace tovrel {

class AgentContextModel;
class FarmClient;
class ElidingLineEdit;
class GrowingTextEdit;

// A phone's agent context as a collapsible card: a header with a one-line
// summary, and when opened a form for the phone's role, the accounts signed
// in on it and notes for the agent, with Save (Ctrl+Shift+Return) and its
// notes. The card draws no background of its own. It loads the context when
// first shown, also while collapsed.
class AgentContextEditor : public QWidget {
    Q_OBJECT
public:
    AgentContextEditor(FarmClient &farm, const QString &deviceKey, QWidget *parent = nullptr);
    explicit AgentContextEditor(std::shared_ptr<AgentContextModel> model, QWidget *parent = nullptr);
    ~AgentContextEditor() override;

    AgentContextModel &model() const { return *m_model; }
    void setDeviceKey(const QString &key);

    // Parts, for tests.
    QAbstractButton *headerButton() const { return m_header; }
    ElidingLabel *summaryLabel() const { return m_summary; }
    QWidget *editor() const { return m_editor; }
    QWidget *offlineRow() const { return m_offline; }
    QAbstractButton *retryButton() const { return m_retry; }
    QWidget *form() const { return m_form; }
    QLabel *hintLabel() const { return m_hint; }
    GrowingTextEdit *roleField() const { return m_role; }
    GrowingTextEdit *notesField() const { return m_notes; }
    QList<ElidingLineEdit *> platformFields() const;
    QList<ElidingLineEdit *> usernameFields() const;
    QList<QAbstractButton *> removeButtons() const;
    QAbstractButton *addAccountButton() const { return m_add; }
    QPushButton *saveButton() const { return m_save; }
    QLabel *stampLabel() const { return m_stamp; }
    ClampedLabel *saveErrorLabel() const { return m_saveError; }
    QLabel *conflictLabel() const { return m_conflict; }
    // The erase confirmation while it is open.
    QMessageBox *eraseDialog() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    QWidget *buildForm();
    void rebuildAccounts();
    void syncDraft();
    void sync();
    void askErase();

    std::shared_ptr<AgentContextModel> m_model;
    bool m_started = false;

    QAbstractButton *m_header = nullptr;
    ElidingLabel *m_summary = nullptr;
    QWidget *m_editor = nullptr;
    QWidget *m_offline = nullptr;
    ClampedLabel *m_offlineText = nullptr;
    QAbstractButton *m_retry = nullptr;
    QWidget *m_form = nullptr;
    QGraphicsOpacityEffect *m_formOpacity = nullptr;
    QLabel *m_hint = nullptr;
    GrowingTextEdit *m_role = nullptr;
    GrowingTextEdit *m_notes = nullptr;
    QWidget *m_accountRows = nullptr;
    QAbstractButton *m_add = nullptr;
    QPushButton *m_save = nullptr;
    QWidget *m_saveSpinner = nullptr;
    QLabel *m_stamp = nullptr;
    ClampedLabel *m_saveError = nullptr;
    QLabel *m_conflict = nullptr;
    QPointer<QMessageBox> m_dialog;
};

} // namespace tovrel

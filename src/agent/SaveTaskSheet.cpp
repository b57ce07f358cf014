/*
 * Builds a modal form that passes a trimmed name to one callback or reports a cancel through
 * another, and leaves closing to its host. Buttons, shortcuts and the window's close button all
 * end in submit() or reject(). Two flags steer them: the first blocks a second save, the second
 * lets a close through once finish() has been called. Neither flag is ever cleared, so a sheet
 * serves for one save.
 */
#include "agent/SaveTaskSheet.h"

#include "design/BoundedLineEdit.h"
#include "design/ButtonStyles.h"
#include "design/Chrome.h"
#include "design/TextLabel.h"
#include "design/Theme.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace tovrel {

SaveTaskSheet::SaveTaskSheet(const QString &prompt, std::function<void(const QString &)> save,
                             std::function<void()> cancel, QWidget *parent)
    : QDialog(parent), m_saveAction(std::move(save)), m_cancelAction(std::move(cancel)) {
    setObjectName(QStringLiteral("SaveTaskSheet"));
    setWindowTitle(QStringLiteral("Save task"));
    setModal(true);
    setFixedWidth(width);
    Theme::tovrelChrome(this);
    Theme::pills(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->addWidget(TextLabel::make(QStringLiteral("Save task"), Theme::sans(13, QFont::DemiBold),
                                      Theme::textPrimary, this));
    m_prompt = TextLabel::make(prompt, Theme::mono(11), Theme::textSecondary, this);
    m_prompt->setWordWrap(true);
    m_prompt->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // At most three lines of the prompt; the rest is cut off.
    m_prompt->setMaximumHeight(QFontMetrics(m_prompt->font()).lineSpacing() * 3);
    column->addWidget(m_prompt);
    m_name = new BoundedLineEdit(this);
    m_name->setPlaceholderText(QStringLiteral("Task name"));
    m_name->setAccessibleName(QStringLiteral("Task name"));
    column->addWidget(m_name);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    auto *saveButton = new QPushButton(QStringLiteral("Save"), this);
    Theme::quietButtonStyle(cancelButton);
    Theme::quietButtonStyle(saveButton);
    // Push buttons in a dialog are auto-default, and a plain Return in the name field would click
    // one of them; saving by key takes Ctrl+Return.
    cancelButton->setAutoDefault(false);
    saveButton->setAutoDefault(false);
    buttons->addWidget(cancelButton);
    buttons->addWidget(saveButton);
    column->addLayout(buttons);
    m_cancel = cancelButton;
    m_save = saveButton;

    connect(cancelButton, &QAbstractButton::clicked, this, &SaveTaskSheet::reject);
    connect(saveButton, &QAbstractButton::clicked, this, &SaveTaskSheet::submit);
    connect(m_name, &QLineEdit::textChanged, this, &SaveTaskSheet::sync);
    m_name->installEventFilter(this);
    // The name is still empty here, so this first call greys out Save.
    sync();
}

void SaveTaskSheet::submit() {
    const QString name = trimmedName(m_name->text());
    // Checked again although Save is disabled in these cases, because Ctrl+Return calls this
    // without going through the button.
    if (name.isEmpty() || m_submitted)
        return;
    // One save per sheet: a second press before the host closes it would
    // store the task twice.
    m_submitted = true;
    sync();
    if (m_saveAction)
        m_saveAction(name);
}

// Overrides the slot that QDialog itself uses for closing. Before finish() it only tells the host,
// and the dialog stays open unless the host then calls finish().
void SaveTaskSheet::reject() {
    if (m_finishing) {
        QDialog::reject();
        return;
    }
    if (m_cancelAction)
        m_cancelAction();
}

void SaveTaskSheet::finish() {
    // Has to be set before anything closes, or a close event or reject() on the way would be taken
    // for a cancel.
    m_finishing = true;
    QDialog::reject();
}

// Shared by the dialog and the name field's filter. True means the key is used up, even if
// submit() refused the name; a plain Return gives false and goes on to the default handling.
bool SaveTaskSheet::handleKey(QKeyEvent *event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && event->modifiers().testFlag(Qt::ControlModifier)) {
        submit();
        return true;
    }
    // Escape with or without Ctrl: desktops may take Ctrl+Escape for themselves.
    if (event->key() == Qt::Key_Escape) {
        reject();
        return true;
    }
    return false;
}

void SaveTaskSheet::keyPressEvent(QKeyEvent *event) {
    if (!handleKey(event))
        QDialog::keyPressEvent(event);
}

bool SaveTaskSheet::eventFilter(QObject *watched, QEvent *event) {
    // The name field would take Ctrl+Return as a plain Return of its own.
    if (watched == m_name && event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent *>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

void SaveTaskSheet::closeEvent(QCloseEvent *event) {
    if (m_finishing) {
        QDialog::closeEvent(event);
        return;
    }
    // Refusing the event keeps the window open while the host decides.
    event->ignore();
    reject();
}

void SaveTaskSheet::sync() { m_save->setEnabled(!m_submitted && !trimmedName(m_name->text()).isEmpty()); }

} // namespace tovrel

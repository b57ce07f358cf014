#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QAbstractButton;
class QLabel;
class QLineEdit;

namespace tovrel {

// Names the composer's prompt as a saved task: the prompt (read only), a
// "Task name" field, "Cancel" (Escape, Ctrl+Escape) and "Save" (Ctrl+Return),
// which is enabled once the name holds more than white space and hands over
// the trimmed name. The sheet never closes itself: its host does, once the
// save has ended or on cancel. It hands over one name; further presses are
// ignored until it closes.
class SaveTaskSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int width = 360;

    SaveTaskSheet(const QString &prompt, std::function<void(const QString &name)> save, std::function<void()> cancel,
                  QWidget *parent = nullptr);

    static QString trimmedName(const QString &name) { return name.trimmed(); }

    QLabel *promptLabel() const { return m_prompt; }
    QLineEdit *nameField() const { return m_name; }
    QAbstractButton *saveButton() const { return m_save; }
    QAbstractButton *cancelButton() const { return m_cancel; }
    bool submitted() const { return m_submitted; }

    // The host's close: the dialog goes away for good.
    void finish();

public Q_SLOTS:
    // Escape and the window's close button mean Cancel, and only the host closes.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool handleKey(QKeyEvent *event);
    void submit();
    void sync();

    std::function<void(const QString &)> m_saveAction;
    std::function<void()> m_cancelAction;
    bool m_submitted = false;
    bool m_finishing = false;
    QLabel *m_prompt;
    QLineEdit *m_name;
    QAbstractButton *m_save;
    QAbstractButton *m_cancel;
};

} // namespace tovrel

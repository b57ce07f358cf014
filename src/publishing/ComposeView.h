#pragma once

#include "design/BoundedTextEdit.h"
#include "publishing/ComposeModel.h"
#include "publishing/PublishPageContext.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tovrel {

class ComposeDropZone;
class PublishGate;
class SymbolLabel;
class WrapLabel;

// The compose form of a new publish job, inside the publishing gate: which
// phone, which account on it, the post (kind, media, drop zone), the caption,
// when, and the closing section with the summary and the two save buttons.
// It has no control that closes the sheet around it.
class ComposeView : public QWidget {
    Q_OBJECT
public:
    // A form over a model of its own, with the live file operations.
    explicit ComposeView(const PublishPageContext &context, QWidget *parent = nullptr);
    // A form over the given model (tests script its files and clock).
    ComposeView(const PublishPageContext &context, std::shared_ptr<ComposeModel> model, QWidget *parent = nullptr);
    ~ComposeView() override;

    // The most characters the caption editor takes from the operator. Typing
    // past the caption's limit is allowed, and only turns the counter to the
    // problem colour, so a caption pasted too long can be cut down in place:
    // this bound sits well past the limit and only keeps a paste of a whole
    // file from holding the window.
    static constexpr qsizetype captionCharacters = 10'000;
    // And the most colour emoji: Qt lays out each again at every key, about
    // a millisecond apiece, so a caption of these holds the window for less
    // than half a second at a paste or a key, where 2,500 held it for 1.6 s.
    // A post carries a handful of emoji, a few dozen at the most: a caption
    // of 300 is far past any, and text within the caption's limit of
    // characters with fewer emoji than these is taken whole.
    static constexpr qsizetype captionEmoji = 300;

    ComposeModel &model() const { return *m_model; }
    PublishGate *gate() const { return m_gate; }
    ComposeDropZone *dropZone() const { return m_dropZone; }
    QComboBox *phonePicker() const { return m_phones; }
    QComboBox *accountPicker() const { return m_accounts; }
    QList<QAbstractButton *> kindButtons() const { return m_kindButtons; }
    QList<QLineEdit *> mediaFields() const;
    BoundedTextEdit *captionEditor() const { return m_caption; }
    QDateTimeEdit *timeEditor() const { return m_time; }
    QPushButton *saveDraftButton() const { return m_saveDraft; }
    QPushButton *submitButton() const { return m_submit; }

    // The caption as typed: the editor's blocks joined by line breaks, with
    // no-break spaces kept (plain-text export turns them into spaces).
    static QString typedText(const QPlainTextEdit &editor);

private:
    void build(const PublishPageContext &context);
    void sync();
    void syncPhone();
    void syncAccount();
    void syncMedia();
    void syncTime();
    bool eventFilter(QObject *watched, QEvent *event) override;

    std::shared_ptr<ComposeModel> m_model;
    PublishGate *m_gate = nullptr;
    QWidget *m_form = nullptr;
    bool m_syncing = false;
    QTimer m_clockTick;

    // Phone section.
    SymbolLabel *m_noPhones = nullptr;
    QWidget *m_farmDown = nullptr;
    QWidget *m_unreadable = nullptr;
    WrapLabel *m_unreadableReason = nullptr;
    QWidget *m_phoneRow = nullptr;
    QComboBox *m_phones = nullptr;
    QList<ComposeModel::PhoneRow> m_phoneRows;
    QLabel *m_phoneCaption = nullptr;

    // Account section.
    QLabel *m_accountHeader = nullptr;
    QLabel *m_idle = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_accountRow = nullptr;
    QComboBox *m_accounts = nullptr;
    QStringList m_accountRows;
    QLabel *m_accountSentence = nullptr;
    QWidget *m_nothing = nullptr;
    QWidget *m_failed = nullptr;
    WrapLabel *m_failedMessage = nullptr;

    // The post.
    QList<QAbstractButton *> m_kindButtons;
    QVBoxLayout *m_mediaRows = nullptr;
    QList<QUuid> m_rowIds;
    QHash<QUuid, QLineEdit *> m_rowFields;
    QHash<QUuid, QToolButton *> m_rowRemovers;
    QToolButton *m_addMedia = nullptr;
    QLabel *m_problem = nullptr;
    QVBoxLayout *m_notes = nullptr;
    int m_notesShown = 0;
    ComposeDropZone *m_dropZone = nullptr;

    // Caption.
    BoundedTextEdit *m_caption = nullptr;
    QLabel *m_counter = nullptr;

    // When.
    QCheckBox *m_scheduled = nullptr;
    QWidget *m_timeRow = nullptr;
    QDateTimeEdit *m_time = nullptr;
    QLabel *m_passed = nullptr;
    QLabel *m_unscheduled = nullptr;

    // Closing section.
    QLabel *m_summary = nullptr;
    QPushButton *m_saveDraft = nullptr;
    QPushButton *m_submit = nullptr;
    QWidget *m_saving = nullptr;
    QLabel *m_notConfigured = nullptr;
    QLabel *m_error = nullptr;
    QLabel *m_success = nullptr;
};

} // namespace tovrel

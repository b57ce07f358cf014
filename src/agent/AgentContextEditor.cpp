/*
 * Shows and edits the context of one phone on a collapsible card: a role, a list of accounts and
 * notes. The widgets hold no state of their own that counts. Each edit goes straight into the
 * model's setters, and the model's signals bring changes back through three separate paths: one
 * for the two text fields, one that rebuilds the account rows, and one for everything else on the
 * card. Loading waits for the first showing or for a change of phone; saving starts from the
 * button or a shortcut, and erasing is put to the operator in a dialog whose answer returns to the
 * model.
 */
#include "agent/AgentContextEditor.h"

#include "agent/AgentBits.h"
#include "core/ShownText.h"
#include "design/ClampedLabel.h"
#include "agent/AgentContextModel.h"
#include "agent/GrowingTextEdit.h"
#include "agent/RoundedBox.h"
#include "agent/TextButton.h"
#include "core/ShownText.h"
#include "design/ButtonStyles.h"
#include "design/ElidingLabel.h"
#include "design/ElidingLineEdit.h"
#include "design/FieldChrome.h"
#include "design/Icons.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "publishing/SmallSpinner.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTransform>
#include <QVBoxLayout>

namespace tovrel {

namespace {

// The card's header: one flat button across the card whose whole row
// toggles the editor.
class ContextHeader : public QAbstractButton {
public:
    explicit ContextHeader(QWidget *parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 8, 14, 8);
        row->setSpacing(8);
        QLabel *title = TextLabel::make(QStringLiteral("AGENT CONTEXT"), Theme::sans(10, QFont::DemiBold),
                                        Theme::textSecondary, this);
        row->addWidget(title);
        // The context's own words: cut with an ellipsis, whole on hover.
        summary = new ElidingLabel(QString(), Theme::sans(10), Theme::faded(Theme::textSecondary, 0.75), this);
        // With no minimum and an ignored width hint, a long summary cannot widen the card; it gets
        // just what the title and the arrow leave over.
        summary->setMinimumWidth(0);
        summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(summary, 1);
        chevron = new QLabel(this);
        chevron->setFixedSize(10, 10);
        row->addWidget(chevron);
        // The labels cover most of the button, so they let the mouse through; otherwise a click on
        // the title or the summary would not reach the button beneath.
        for (QLabel *l : {title, static_cast<QLabel *>(summary), chevron})
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
        setOpen(false);
    }

    void setOpen(bool open) {
        // Turned a quarter clockwise, pointing down, while the editor is open.
        QPixmap arrow = Icons::pixmap(QStringLiteral(SYM("chevron.right")), Theme::textSecondary, 10, devicePixelRatioF());
        if (open)
            arrow = arrow.transformed(QTransform().rotate(90), Qt::SmoothTransformation);
        chevron->setPixmap(arrow);
        // The button is not checkable, so its open state reaches a screen reader only as part of
        // the name. It has to change together with the arrow.
        setAccessibleName(QStringLiteral("Agent context, ") +
                          (open ? QStringLiteral("expanded") : QStringLiteral("collapsed")));
    }

    // The height comes from the labels and the row's margins, and the fixed vertical policy holds
    // the header to it.
    QSize sizeHint() const override { return layout()->sizeHint(); }

    ElidingLabel *summary;
    QLabel *chevron;

protected:
    // QAbstractButton leaves painting to its subclasses and this one must be defined; it stays
    // empty because the child labels draw all that is seen.
    void paintEvent(QPaintEvent *) override {}
};

// A wrapping, selectable label held to a number of lines by its height: with a line spacing of 13
// and three lines the limit is 13 * 3 + 2 = 41 pixels. Text beyond that is clipped without an
// ellipsis.
QLabel *note(const QColor &color, int maxLines, QWidget *parent) {
    QLabel *l = TextLabel::make(QString(), Theme::sans(10), color, parent);
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setMaximumHeight(QFontMetrics(l->font()).lineSpacing() * maxLines + 2);
    return l;
}

QLabel *fieldLabel(const QString &text, QWidget *parent) {
    return TextLabel::make(text, Theme::sans(11), Theme::textSecondary, parent);
}

GrowingTextEdit *field(int minLines, int maxLines, qsizetype mostCharacters, const QString &prompt, QWidget *parent) {
    auto *f = new GrowingTextEdit(minLines, maxLines, false, mostCharacters, parent);
    f->setFont(Theme::sans(13));
    f->setPlaceholderText(prompt);
    FieldChrome::apply(f);
    return f;
}

// A field, and under it, close, the note that says when a paste was cut.
QVBoxLayout *withNote(GrowingTextEdit *field, QWidget *parent) {
    auto *pair = new QVBoxLayout;
    pair->setContentsMargins(0, 0, 0, 0);
    pair->setSpacing(4);
    pair->addWidget(field);
    pair->addWidget(field->makeNoteLabel(parent));
    return pair;
}

// A handle or a platform typed here or read from the farm may be longer than
// its half of the row: left alone, the field shows its start and ends it in
// "…".
ElidingLineEdit *rowField(const QString &prompt, QWidget *parent) {
    auto *f = new ElidingLineEdit(parent);
    // The rounded box of the account row is the visible frame, so the field draws none and its
    // base is transparent to let the box's fill through.
    f->setFrame(false);
    f->setFont(Theme::sans(12));
    f->setPlaceholderText(prompt);
    QPalette pal = f->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, Theme::textPrimary);
    pal.setColor(QPalette::PlaceholderText, Theme::textSecondary);
    f->setPalette(pal);
    return f;
}

// The remove button's name for a screen reader: the row's platform as typed,
// cut as a name in a line is.
QString removeName(const QString &platform) {
    return QStringLiteral("Remove account ") + ShownText::oneLine(platform);
}

} // namespace

AgentContextEditor::AgentContextEditor(FarmClient &farm, const QString &deviceKey, QWidget *parent)
    : AgentContextEditor(AgentContextModel::create(farm, deviceKey), parent) {}

// The widgets must exist before anything is synced into them. The signals report only later
// changes, while a model handed in may already hold a draft, accounts or an error, so each of the
// three paths is run once by hand at the end.
AgentContextEditor::AgentContextEditor(std::shared_ptr<AgentContextModel> model, QWidget *parent)
    : QWidget(parent), m_model(std::move(model)) {
    build();
    AgentContextModel *m = m_model.get();
    // Text fields are rewritten only when the draft is replaced, and rows only when the accounts
    // change. The frequent state signal leads to sync(), which leaves typed text alone, so a state
    // change does not overwrite a field in use.
    connect(m, &AgentContextModel::draftReplaced, this, &AgentContextEditor::syncDraft);
    connect(m, &AgentContextModel::accountsChanged, this, &AgentContextEditor::rebuildAccounts);
    connect(m, &AgentContextModel::stateChanged, this, &AgentContextEditor::sync);
    connect(m, &AgentContextModel::eraseConfirmationRequested, this, &AgentContextEditor::askErase);
    syncDraft();
    rebuildAccounts();
    sync();
}

AgentContextEditor::~AgentContextEditor() = default;

// The same key returns before m_started is touched, so an editor that has not been shown yet still
// loads on its first showing.
void AgentContextEditor::setDeviceKey(const QString &key) {
    if (key == m_model->deviceKey())
        return;
    // Another phone loads at once; the first showing then loads nothing more.
    m_started = true;
    m_model->setDeviceKey(key);
}

// Qt sends a show event each time the widget reappears, for instance after a tab change; m_started
// lets only the first one ask for a load.
void AgentContextEditor::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    // A model that has been asked already (handed in by its owner) is not asked twice.
    if (!m_model->currentKey())
        m_model->load();
}

void AgentContextEditor::build() {
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto *header = new ContextHeader(this);
    m_header = header;
    m_summary = header->summary;
    // A click changes the model alone. The arrow and the editor's visibility are set from it in
    // sync(), so both follow in the same way when expanded changes elsewhere.
    connect(header, &QAbstractButton::clicked, this, [this] { m_model->setExpanded(!m_model->expanded()); });
    root->addWidget(header);

    m_editor = new QWidget(this);
    auto *column = new QVBoxLayout(m_editor);
    column->setContentsMargins(14, 0, 14, 12);
    column->setSpacing(12);

    m_offline = new RoundedBox(Theme::faded(Theme::quarantined, 0.1), Qt::transparent, 10, m_editor);
    auto *offline = new QHBoxLayout(m_offline);
    offline->setContentsMargins(8, 8, 8, 8);
    offline->setSpacing(8);
    // The farm's failure may be a megabyte of one word: its first two lines
    // show, wrapped inside the word, the second ending in "…".
    QWidget *offlineLabel = AgentBits::iconText(QStringLiteral(SYM("wifi.exclamationmark")), QString(), Theme::sans(11),
                                                Theme::quarantined, true, m_offline, 6, 2);
    // The label is found by its object name inside the row that iconText builds. sync() uses the
    // pointer without a test, so that name must stay "text".
    m_offlineText = offlineLabel->findChild<ClampedLabel *>(QStringLiteral("text"));
    offline->addWidget(offlineLabel, 1);
    auto *retry = new QPushButton(QStringLiteral("Retry"), m_offline);
    retry->setFont(Theme::sans(11));
    connect(retry, &QPushButton::clicked, this, [this] { m_model->retryLoad(); });
    m_retry = retry;
    offline->addWidget(retry);
    column->addWidget(m_offline);

    column->addWidget(buildForm());

    auto *footer = new QHBoxLayout;
    footer->setSpacing(10);
    m_save = new QPushButton(QStringLiteral("Save"), m_editor);
    m_save->setToolTip(QStringLiteral("Save (Ctrl+Shift+Return)"));
    connect(m_save, &QPushButton::clicked, this, [this] { m_model->startSave(); });
    // A child of the button but in no layout, so the spinner lies over the place of the caption;
    // sync() positions it and shows it during a save.
    m_saveSpinner = new SmallSpinner(12, Theme::ash, m_save);
    m_saveSpinner->hide();
    footer->addWidget(m_save, 0, Qt::AlignTop);
    m_stamp = note(Theme::ready, 1, m_editor);
    footer->addWidget(m_stamp, 0, Qt::AlignVCenter);
    // The farm's failure, as the offline row shows it.
    auto *saveError = new ClampedLabel(QString(), 2, m_editor);
    saveError->setFont(Theme::sans(10));
    TextLabel::setColor(saveError, Theme::quarantined);
    saveError->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_saveError = saveError;
    footer->addWidget(m_saveError, 1);
    m_conflict = note(Theme::quarantined, 3, m_editor);
    footer->addWidget(m_conflict, 1);
    // Takes the spare width while both messages are hidden, which keeps the button and the stamp
    // at the left. A visible message has stretch 1 and gets that width instead.
    footer->addStretch(0);
    column->addLayout(footer);
    root->addWidget(m_editor);
    // Keeps the header at the top when the editor is collapsed and the host gives the card more
    // height than it needs.
    root->addStretch(1);

    // Qt tells the main Return key from the keypad's Enter, so each needs its own shortcut. The
    // context limits them to focus inside this card, so other widgets of the window keep these
    // keys. They call startSave() directly, whatever the button's enabled state.
    for (const QKeySequence &keys : {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return),
                                     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { m_model->startSave(); });
    }
}

QWidget *AgentContextEditor::buildForm() {
    m_form = new QWidget(m_editor);
    // One effect fades the whole form, labels included, while nothing is loaded. The form owns it
    // once it is set, and sync() changes its opacity.
    m_formOpacity = new QGraphicsOpacityEffect(m_form);
    m_form->setGraphicsEffect(m_formOpacity);
    auto *column = new QVBoxLayout(m_form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_hint = TextLabel::make(QStringLiteral("Nothing is saved for this phone yet — tell the agent what it's for."),
                             Theme::sans(11), Theme::textSecondary, m_form);
    m_hint->setWordWrap(true);
    column->addWidget(m_hint);
    column->addWidget(fieldLabel(QStringLiteral("Role of this phone"), m_form));
    m_role = field(1, 2, kRoleCharacters, QStringLiteral("e.g. QA test phone for the iOS build"), m_form);
    // Only the model keeps the draft: every change is passed on at once, so a save needs nothing
    // from the fields.
    connect(m_role, &QPlainTextEdit::textChanged, this, [this] { m_model->setRole(m_role->text()); });
    column->addLayout(withNote(m_role, m_form));
    column->addWidget(fieldLabel(QStringLiteral("Accounts signed in on this phone"), m_form));
    m_accountRows = new QWidget(m_form);
    auto *rows = new QVBoxLayout(m_accountRows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    column->addWidget(m_accountRows);
    TextButton::Look add;
    add.font = Theme::sans(11);
    add.color = Theme::accent;
    add.leadingSymbol = QStringLiteral(SYM("plus.circle"));
    m_add = new TextButton(QStringLiteral("Add account"), add, m_form);
    connect(m_add, &QAbstractButton::clicked, this, [this] { m_model->addAccount(); });
    column->addWidget(m_add, 0, Qt::AlignHCenter);
    column->addWidget(fieldLabel(QStringLiteral("Notes for the agent"), m_form));
    m_notes = field(3, 6, kNotesCharacters, QStringLiteral("Anything the agent should know before it acts on this phone"),
                    m_form);
    connect(m_notes, &QPlainTextEdit::textChanged, this, [this] { m_model->setNotes(m_notes->text()); });
    column->addLayout(withNote(m_notes, m_form));
    return m_form;
}

// Builds every row anew in the model's order, so focus and cursor inside the old rows are lost.
// That is why typing in a row goes through setters by id and does not call this itself.
void AgentContextEditor::rebuildAccounts() {
    // Only the rows themselves may be listed. A recursive search would also return the fields
    // inside them, which die with their row and would then be deleted a second time. Deleting a
    // row also takes it out of the layout.
    qDeleteAll(m_accountRows->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    for (const AgentContextModel::DraftAccount &account : m_model->accounts()) {
        auto *row = new RoundedBox(Theme::bgCard, Theme::hairline, 10, m_accountRows);
        row->setObjectName(QStringLiteral("account"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(8, 4, 8, 4);
        line->setSpacing(6);
        ElidingLineEdit *platform = rowField(QStringLiteral("platform — e.g. instagram"), row);
        platform->setObjectName(QStringLiteral("platform"));
        // Filled before the signals are connected further down, so showing a stored value is not
        // reported to the model as an edit.
        platform->setValue(account.platform);
        ElidingLineEdit *username = rowField(QStringLiteral("username"), row);
        username->setObjectName(QStringLiteral("username"));
        username->setValue(account.username);
        TextButton::Look look;
        look.font = Theme::sans(12);
        look.color = Theme::textSecondary;
        look.leadingSymbol = QStringLiteral(SYM("minus.circle"));
        look.symbolSize = 13;
        auto *remove = new TextButton(QString(), look, row);
        remove->setObjectName(QStringLiteral("remove"));
        remove->setToolTip(QStringLiteral("Remove this account row"));
        remove->setAccessibleName(removeName(account.platform));
        // The handlers outlive this loop and its reference into the account list, so they capture
        // a copy of the id. Unlike a position, it still names the same account after another row
        // is removed.
        const QUuid id = account.id;
        // The remove button is captured because its spoken name follows the platform as it is
        // typed; both belong to the same row and are deleted with it.
        connect(platform, &BoundedLineEdit::valueChanged, this, [this, id, remove](const QString &text) {
            remove->setAccessibleName(removeName(text));
            m_model->setAccountPlatform(id, text);
        });
        connect(username, &BoundedLineEdit::valueChanged, this,
                [this, id](const QString &text) { m_model->setAccountUsername(id, text); });
        connect(remove, &QAbstractButton::clicked, this, [this, id] { m_model->removeAccount(id); });
        line->addWidget(platform, 1);
        line->addWidget(username, 1);
        line->addWidget(remove);
        m_accountRows->layout()->addWidget(row);
    }
}

QMessageBox *AgentContextEditor::eraseDialog() const { return m_dialog; }

// Looked up afresh by object name on each call, in row order, so entry 1 here, in usernameFields()
// and in removeButtons() belongs to the same account. The pointers last only until the next
// rebuildAccounts().
QList<ElidingLineEdit *> AgentContextEditor::platformFields() const {
    return m_accountRows->findChildren<ElidingLineEdit *>(QStringLiteral("platform"));
}

QList<ElidingLineEdit *> AgentContextEditor::usernameFields() const {
    return m_accountRows->findChildren<ElidingLineEdit *>(QStringLiteral("username"));
}

QList<QAbstractButton *> AgentContextEditor::removeButtons() const {
    return m_accountRows->findChildren<QAbstractButton *>(QStringLiteral("remove"));
}

// Replaces the full text of both fields, which would disturb someone typing; hence it stays out of
// sync().
void AgentContextEditor::syncDraft() {
    m_role->setText(m_model->role());
    m_notes->setText(m_model->notes());
}

// Sets every state-dependent part from the model on each call and keeps nothing from the call
// before, so it may run at any time after build() and as often as needed.
void AgentContextEditor::sync() {
    const AgentContextModel &m = *m_model;
    m_summary->setFullText(m.summary());
    m_header->setAccessibleDescription(m.summary());
    // build() is the one place that sets m_header, always to a ContextHeader, so the static cast
    // holds. The class has no Q_OBJECT, which qobject_cast would need.
    static_cast<ContextHeader *>(m_header)->setOpen(m.expanded());
    m_editor->setVisible(m.expanded());

    m_offline->setVisible(m.loadError().has_value());
    m_offlineText->setFullText(
        ShownText::capped(m.loadError().value_or(QString()), ShownText::kReasonCharacters, ShownText::kReasonLines));
    // Until a load has succeeded the form takes no input, so nothing can be typed over a context
    // that has not arrived.
    m_form->setEnabled(m.loaded());
    m_formOpacity->setOpacity(m.loaded() ? 1.0 : 0.6);
    m_hint->setVisible(m.showsEmptyHint());

    m_save->setEnabled(m.canSave());
    // The caption is emptied to make room for the spinner, which no layout places: in a button 60
    // wide, a spinner 12 wide goes to x = (60 - 12) / 2 = 24.
    m_save->setText(m.saving() ? QString() : QStringLiteral("Save"));
    m_saveSpinner->setVisible(m.saving());
    m_saveSpinner->move((m_save->width() - m_saveSpinner->width()) / 2, (m_save->height() - m_saveSpinner->height()) / 2);
    const bool dirty = m.isDirty();
    m_stamp->setText(m.savedStamp().value_or(QString()));
    // The stamp needs a draft without changes and the save error needs one with changes, so the
    // two never show together. One edit after a save hides the stamp, since it no longer speaks
    // for what is in the fields.
    m_stamp->setVisible(m.savedStamp() && !dirty);
    m_saveError->setFullText(
        ShownText::capped(m.saveError().value_or(QString()), ShownText::kReasonCharacters, ShownText::kReasonLines));
    m_saveError->setVisible(m.saveError() && dirty);
    TextLabel::setShown(m_conflict, m.conflict().value_or(QString()));
    // Unlike the stamp and the save error, a conflict shows whether or not the draft has changes.
    m_conflict->setVisible(m.conflict().has_value());
}

// Runs when the model asks for confirmation and gives it exactly one answer per dialog. A request
// that comes while a dialog is up opens no second one.
void AgentContextEditor::askErase() {
    if (m_dialog)
        return;
    auto *box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Erase this phone's context?"));
    box->setText(QStringLiteral("Erase this phone's context?"));
    box->setInformativeText(QStringLiteral("This erases the context for this phone — save empty?"));
    QPushButton *erase = box->addButton(QStringLiteral("Erase and save empty"), QMessageBox::DestructiveRole);
    Theme::setDestructive(erase);
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Enter right after opening, Escape and the window's close button all lead to Cancel, so
    // erasing takes a deliberate choice.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // The answer is read once, whichever way the dialog closes.
    connect(box, &QMessageBox::finished, this, [this, box, erase] {
        // Anything but the erase button counts as a refusal, also when no button was clicked at
        // all.
        if (box->clickedButton() == erase)
            m_model->confirmErase();
        else
            m_model->cancelErase();
    });
    m_dialog = box;
    // open() returns at once and blocks only the parent window, so the answer arrives later
    // through finished. m_dialog is set first, so the dialog can be reached as soon as it is up.
    box->open();
}

} // namespace tovrel

/*
 * Builds the sheet that lists attached phones, takes a name and model for one of them and shows
 * the farm's answer. The view holds widgets and the model holds state: buttons and field edits
 * call the model, its changed signal runs render(), and render() refreshes page, list, form and
 * result from what the model then says. The main widgets are built once in the constructor and
 * later only filled, shown or hidden, while phone rows and repair lines are replaced. The first
 * show starts a scan, and the destructor stops the model. The dialog wraps the same view and
 * closes through its dismiss callback.
 */
#include "devices/EnrollView.h"

#include "core/ShownText.h"
#include "design/BoundedLineEdit.h"
#include "design/ButtonStyles.h"
#include "devices/Backdrop.h"
#include "design/Chrome.h"
#include "design/ElidingLabel.h"
#include "design/Hairline.h"
#include "design/IconTile.h"
#include "design/Icons.h"
#include "design/ScreenFit.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "design/WholeText.h"
#include "design/WrapLabel.h"
#include "devices/FleetCapsule.h"
#include "farm/FarmClient.h"
#include "farmservice/WDASetupView.h"
#include "farmviews/PlatformBadge.h"
#include "farmviews/UnreadableFleetNotice.h"
#include "publishing/SmallSpinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tovrel {

namespace {

// A minimum and maximum of 0 put QProgressBar in its busy mode, which moves without a percentage;
// a scan has no measurable progress to report here.
QProgressBar *spinner(QWidget *parent) {
    auto *bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(120, 4);
    return bar;
}

// One detected phone; a click on an unenrolled phone's row opens its form.
class DetectedRow : public QWidget {
public:
    // Lays out icon, text column and, at the right, either the enrolled text or the Enroll button.
    // Everything is fixed at construction: a row has no update method, so a changed phone or
    // selection reaches the screen when renderList() builds new rows.
    DetectedRow(const DetectedDevice &d, bool selected, std::function<void()> onSelect, QWidget *parent)
        : QWidget(parent), m_device(d), m_onSelect(std::move(onSelect)) {
        // rowTexts() and rowEnrollButton() find a row by this name, so the prefix must stay the
        // same in all three places. A phone with udid "abc" gets "row:abc".
        setObjectName(QStringLiteral("row:") + d.udid);
        if (selected)
            fillBackground(this, Theme::bgCard);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 10, 14, 10);
        row->setSpacing(10);
        auto *icon = new QLabel(this);
        icon->setPixmap(Icons::pixmap(EnrollModel::rowSymbol(d), d.enrolled ? Theme::ready : Theme::accent, 16,
                                      devicePixelRatioF()));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto *column = new QVBoxLayout;
        column->setSpacing(2);
        auto *line = new QHBoxLayout;
        line->setSpacing(6);
        add(line, EnrollModel::rowTitle(d), Theme::sans(12, QFont::Medium), Theme::textPrimary);
        if (const auto v = EnrollModel::versionText(d))
            add(line, *v, Theme::sans(11), Theme::textSecondary);
        line->addWidget(new PlatformBadge(d.platform, std::nullopt, this));
        const QColor c = EnrollModel::connectionColor(d.connection);
        // The empty symbol leaves the capsule with text alone. The fill is the word's own colour
        // at 15 percent opacity, and the transparent border makes FleetCapsule draw no outline.
        auto *badge = new FleetCapsule(QString(), d.connection,
                                  {Theme::mono(10), c, Theme::faded(c, 0.15), Qt::transparent, QMargins(6, 2, 6, 2)}, this);
        // The badge and the udid label below are not made through add(), so their texts are
        // recorded by hand; without that, rowTexts() would miss them.
        m_texts.append(d.connection);
        line->addWidget(badge);
        line->addStretch(1);
        column->addLayout(line);
        // With a null line, add() still creates and records the label but leaves placing it to the
        // caller, here as a line of its own in the column.
        if (const auto hint = EnrollModel::stateHint(d))
            column->addWidget(add(nullptr, *hint, Theme::sans(11), Theme::restarting));
        // Selectable, so it is never cut with an ellipsis: what is copied is
        // the whole identifier.
        QLabel *udid = TextLabel::make(ShownText::oneLine(d.udid), Theme::mono(11), Theme::textSecondary, this);
        TextLabel::fitToRow(udid);
        m_texts.append(d.udid);
        udid->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(udid);
        row->addLayout(column, 1);
        if (d.enrolled) {
            // The phone's own words come first: its fleet name and place
            // give way to them.
            QLabel *enrolled = add(nullptr, EnrollModel::enrolledText(d), Theme::mono(11), Theme::ready);
            // The cap leaves the remaining width to the text column, which holds the row's
            // stretch; a long fleet name is cut here instead of squeezing the phone's title and
            // udid.
            enrolled->setMaximumWidth(220);
            row->addWidget(enrolled);
        } else {
            m_button = new QPushButton(QStringLiteral("Enroll…"), this);
            Theme::signalButtonStyle(m_button, false);
            connect(m_button, &QPushButton::clicked, this, [this] { m_onSelect(); });
            row->addWidget(m_button);
            setCursor(Qt::PointingHandCursor);
        }
    }
    QStringList texts() const { return m_texts; }
    QPushButton *button() const { return m_button; }

protected:
    void mousePressEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton && !m_device.enrolled)
            m_onSelect();
    }

private:
    // Records the text in m_texts as it creates the label, so the order of calls in the
    // constructor is the order rowTexts() returns. What is recorded is the full text, even where
    // the label shows it cut.
    QLabel *add(QHBoxLayout *line, const QString &text, const QFont &font, const QColor &color) {
        // Outside words: cut with the whole text on hover, so none widens
        // the sheet.
        QLabel *l = new ElidingLabel(text, font, color, this);
        m_texts.append(text);
        if (line)
            line->addWidget(l);
        return l;
    }

    DetectedDevice m_device;
    std::function<void()> m_onSelect;
    QStringList m_texts;
    // Stays null for an enrolled phone, which gets no button; callers of button() must allow for
    // that.
    QPushButton *m_button = nullptr;
};

// Word wrap is switched on along with the centring, so long sentences on the scanning and empty
// pages break into lines rather than forcing the sheet wider.
QLabel *centred(const QString &text, const QFont &font, const QColor &color, QWidget *parent) {
    QLabel *l = TextLabel::make(text, font, color, parent);
    l->setAlignment(Qt::AlignHCenter);
    l->setWordWrap(true);
    return l;
}

} // namespace

// Builds the sections from top to bottom: header, main area, form, result. Many labels start with
// an empty string because the closing render() fills them; it must come last, since it touches
// widgets from every section. The model is a child of the view and lives as long as it does.
EnrollView::EnrollView(FarmClient &farm, EnrollModel::Ports ports, DisconnectedBanner::Ports bannerPorts,
                       std::function<void()> dismiss, QWidget *parent)
    : QWidget(parent), m_farm(farm), m_model(new EnrollModel(farm, std::move(ports), this)),
      m_dismiss(std::move(dismiss)) {
    fillBackground(this, Theme::bgPanel);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(14, 14, 14, 14);
    header->setSpacing(8);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(TextLabel::make(QStringLiteral("Add device"), Theme::sans(16, QFont::DemiBold), Theme::textPrimary, this));
    QLabel *subtitle = TextLabel::make(QStringLiteral("Connect a phone over USB, then enroll it into the fleet."),
                                       Theme::sans(11), Theme::textSecondary, this);
    // The sheet is narrow beside its three buttons: wrap rather than clip.
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    m_wdaSetup = new QPushButton(QStringLiteral("WDA Setup…"), this);
    m_wdaSetup->setObjectName(QStringLiteral("wdaSetupButton"));
    connect(m_wdaSetup, &QPushButton::clicked, this, &EnrollView::openWDASetup);
    m_rescan = new QPushButton(Icons::icon(QStringLiteral(SYM("arrow.clockwise")), Theme::bone), QStringLiteral("Rescan"), this);
    connect(m_rescan, &QPushButton::clicked, this, [this] { m_model->scan(); });
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_done->setDefault(true);
    // Embedded where nothing closes it (the setup wizard), it has no Done.
    m_done->setVisible(bool(m_dismiss));
    // The callback is tested again although the button is hidden without one: doneButton() hands
    // the button out, a hidden button can still be clicked from code, and calling an empty
    // std::function throws.
    connect(m_done, &QPushButton::clicked, this, [this] {
        if (m_dismiss)
            m_dismiss();
    });
    for (QPushButton *b : {m_wdaSetup, m_rescan, m_done})
        header->addWidget(b);
    column->addLayout(header);
    column->addWidget(new Hairline(false, this));

    // Main area.
    m_main = new QStackedWidget(this);
    m_scanningPage = new QWidget(m_main);
    auto *scanning = new QVBoxLayout(m_scanningPage);
    scanning->setSpacing(10);
    scanning->addStretch(1);
    scanning->addWidget(spinner(m_scanningPage), 0, Qt::AlignHCenter);
    scanning->addWidget(centred(QStringLiteral("scanning for connected phones…"), Theme::mono(12), Theme::textSecondary,
                                m_scanningPage));
    scanning->addStretch(1);
    m_main->addWidget(m_scanningPage);

    // Holds the parts for each reason the list can be empty. Title and body are shared, while the
    // reason, foot, banner and repair button are switched on by renderEmpty() for the state they
    // belong to.
    m_empty = new QWidget(m_main);
    auto *empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(20, 20, 20, 20);
    empty->setSpacing(8);
    empty->addStretch(1);
    auto *tile = new IconTile(QStringLiteral(SYM("cable.connector.slash")), 52, Theme::ash, m_empty);
    empty->addWidget(tile, 0, Qt::AlignHCenter);
    empty->addSpacing(6);
    QFont headline = Theme::sans(18, QFont::DemiBold);
    headline.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    m_emptyTitle = centred(QString(), headline, Theme::textPrimary, m_empty);
    empty->addWidget(m_emptyTitle);
    m_emptyBody = centred(QString(), Theme::sans(12), Theme::textSecondary, m_empty);
    empty->addWidget(m_emptyBody);
    // The farm's reason may be one long word: it wraps inside it.
    m_emptyReason = new WrapLabel(QString(), Theme::sans(11), Theme::quarantined, m_empty);
    m_emptyReason->setAlignment(Qt::AlignHCenter);
    m_emptyReason->setTextInteractionFlags(Qt::TextSelectableByMouse);
    empty->addWidget(m_emptyReason);
    m_emptyFoot = centred(QStringLiteral("No farm is installed on this Mac — install it from Settings first."),
                          Theme::sans(11), Theme::textSecondary, m_empty);
    empty->addWidget(m_emptyFoot);
    m_emptyBanner = new DisconnectedBanner(farm, farm.lastError(), std::move(bannerPorts), m_empty);
    empty->addWidget(m_emptyBanner);
    m_repair = new QPushButton(QStringLiteral("Fix phone detection"), m_empty);
    m_repair->setToolTip(QStringLiteral("Check this Mac's iPhone and Android tools and install whichever is missing"));
    connect(m_repair, &QPushButton::clicked, this, [this] { m_model->repairDetection(); });
    empty->addWidget(m_repair, 0, Qt::AlignHCenter);
    // Starts empty and is refilled by renderEmpty() with one label for each line the repair has
    // reported.
    m_repairLines = new QVBoxLayout;
    m_repairLines->setSpacing(2);
    empty->addLayout(m_repairLines);
    empty->addStretch(1);
    m_main->addWidget(m_empty);

    m_list = new QScrollArea(m_main);
    m_list->setFrameShape(QFrame::NoFrame);
    // The rows take the width of the viewport, and with the horizontal bar off there is no
    // sideways scrolling; this is why long texts in a row have to be cut or fitted.
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_main->addWidget(m_list);
    column->addWidget(m_main, 1);

    // Form.
    m_formRule = new Hairline(false, this);
    column->addWidget(m_formRule);
    m_form = new QWidget(this);
    fillBackground(m_form, Theme::bgBase);
    auto *form = new QVBoxLayout(m_form);
    form->setContentsMargins(14, 14, 14, 14);
    form->setSpacing(10);
    m_formHeading = TextLabel::make(QString(), Theme::sans(10, QFont::DemiBold), Theme::textSecondary, m_form);
    form->addWidget(m_formHeading);
    auto *fields = new QHBoxLayout;
    fields->setSpacing(10);
    // Takes the member pointer by reference, so the call itself sets m_name or m_modelField. Both
    // boxes get a stretch of 1 and share the row evenly. The caption is also given to the field as
    // its accessible name, because the label beside it is not tied to it.
    const auto labeled = [&](const QString &label, BoundedLineEdit *&field) {
        auto *box = new QVBoxLayout;
        box->setSpacing(3);
        box->addWidget(TextLabel::make(label, Theme::sans(10), Theme::textSecondary, m_form));
        field = new BoundedLineEdit(m_form);
        field->setAccessibleName(label);
        box->addWidget(field);
        fields->addLayout(box, 1);
    };
    labeled(QStringLiteral("name"), m_name);
    labeled(QStringLiteral("model"), m_modelField);
    m_name->setPlaceholderText(QStringLiteral("auto (farm-NN)"));
    // Edits go straight to the model, which renderForm() then reads for the fields and the
    // button's label. The fields are therefore not read when Enroll is clicked; enroll() takes no
    // arguments.
    connect(m_name, &BoundedLineEdit::valueEdited, m_model, &EnrollModel::setName);
    connect(m_modelField, &BoundedLineEdit::valueEdited, m_model, &EnrollModel::setModel);
    form->addLayout(fields);
    m_note = new QWidget(m_form);
    auto *note = new QHBoxLayout(m_note);
    note->setContentsMargins(0, 0, 0, 0);
    note->setSpacing(6);
    m_noteIcon = new QLabel(m_note);
    note->addWidget(m_noteIcon, 0, Qt::AlignTop);
    m_noteText = TextLabel::make(QString(), Theme::sans(11), Theme::textSecondary, m_note);
    m_noteText->setWordWrap(true);
    note->addWidget(m_noteText, 1);
    form->addWidget(m_note);
    auto *enrollRow = new QHBoxLayout;
    enrollRow->addStretch(1);
    m_enroll = new QPushButton(m_form);
    Theme::signalButtonStyle(m_enroll, false);
    // A layout inside the button centres the spinner over the place of the label. renderForm()
    // shows one or the other: it blanks the text while the spinner is visible.
    auto *inside = new QHBoxLayout(m_enroll);
    inside->setContentsMargins(0, 0, 0, 0);
    m_enrollSpinner = new SmallSpinner(14, Theme::accentInk, m_enroll);
    m_enrollSpinner->hide();
    inside->addWidget(m_enrollSpinner, 0, Qt::AlignCenter);
    connect(m_enroll, &QPushButton::clicked, this, [this] { m_model->enroll(); });
    enrollRow->addWidget(m_enroll);
    form->addLayout(enrollRow);
    column->addWidget(m_form);

    // Result.
    m_resultRule = new Hairline(false, this);
    column->addWidget(m_resultRule);
    m_resultBox = new QWidget(this);
    auto *result = new QHBoxLayout(m_resultBox);
    result->setContentsMargins(12, 12, 12, 12);
    result->setSpacing(10);
    m_resultIcon = new QLabel(m_resultBox);
    result->addWidget(m_resultIcon, 0, Qt::AlignTop);
    auto *resultText = new QVBoxLayout;
    resultText->setSpacing(2);
    m_resultHeadline = TextLabel::make(QString(), Theme::sans(12, QFont::DemiBold), Theme::textPrimary, m_resultBox);
    // The daemon's word on the phone (why its WebDriverAgent is not up yet)
    // is read whole.
    m_resultMessage = new WholeText(QString(), Theme::sans(11), Theme::textSecondary, m_resultBox);
    m_resultMessage->setMostLines(8);
    resultText->addWidget(m_resultHeadline);
    resultText->addWidget(m_resultMessage);
    result->addLayout(resultText, 1);
    column->addWidget(m_resultBox);

    // A single signal covers all model changes, so render() may run often and for small reasons.
    // Work that is costly or disturbs the user has to be guarded in the render methods, as
    // renderList() does.
    connect(m_model, &EnrollModel::changed, this, &EnrollView::render);
    // The farm's error can change without a change in the model, so the banner's detail is also
    // refreshed directly and not only through renderEmpty().
    connect(&farm, &FarmClient::lastErrorChanged, this, [this] { m_emptyBanner->setDetail(m_farm.lastError()); });
    render();
}

// The model is a child object and is deleted by the base class's destructor, after this body;
// stopping it here happens while the view's own members still exist.
EnrollView::~EnrollView() {
    // The appear-scan ends with the view; button tasks run on but write nothing.
    m_model->stop();
}

// Scans on the first show only: hiding and showing the view again keeps the list it had, and
// Rescan asks anew. Spontaneous events come from the window system, for instance when a minimised
// window is restored, and do not count as a first show.
void EnrollView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!m_scannedOnce && !event->spontaneous()) {
        m_scannedOnce = true;
        m_model->scan();
    }
}

QWidget *EnrollView::currentMain() const { return m_main->currentWidget(); }

// Chooses the page, then refreshes all four parts whichever page is in front. With no phones
// known, a running scan shows the scanning page and a finished one the empty page; with two phones
// known, the list stays in front in both cases.
void EnrollView::render() {
    // Disabled for the length of a scan, so the button cannot start a second one on top of it.
    m_rescan->setEnabled(!m_model->isScanning());
    const bool empty = m_model->detected().isEmpty();
    // A rescan keeps the previous list on screen.
    m_main->setCurrentWidget(!empty ? static_cast<QWidget *>(m_list)
                                    : m_model->isScanning() ? m_scanningPage : m_empty);
    renderList();
    renderEmpty();
    renderForm();
    renderResult();
}

// Replaces all rows at once, but only when the phones or the selected udid differ from what was
// last built. Other changes, such as a keystroke in the name field, leave the rows alone, so text
// marked for copying in a udid stays marked. The test for a widget matters on the first call: no
// phones and no selection equal the initial members, yet nothing has been built.
void EnrollView::renderList() {
    const auto &sel = m_model->selected();
    // Only the udid is compared and kept, since it is all a row needs to know whether it is the
    // selected one. No selection becomes an empty optional, which equals no phone's udid, so no
    // row is highlighted.
    const std::optional<QString> selUdid = sel ? std::optional<QString>(sel->udid) : std::nullopt;
    if (m_model->detected() == m_shownList && selUdid == m_shownSelection && m_list->widget())
        return;
    m_shownList = m_model->detected();
    m_shownSelection = selUdid;
    auto *rows = new QWidget;
    fillBackground(rows, Theme::bgPanel);
    auto *column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const DetectedDevice &d : std::as_const(m_shownList)) {
        column->addWidget(new DetectedRow(d, selUdid == d.udid, [this, d] { m_model->select(d); }, rows));
        column->addWidget(new Hairline(false, rows));
    }
    // Takes up the spare height, so a few rows stay together at the top instead of spreading over
    // the page.
    column->addStretch(1);
    delete m_list->takeWidget();
    m_list->setWidget(rows);
}

// Turns the model's one empty state into visible parts. A failed scan changes title and body and
// shows the reason; noFarm adds the foot, disconnected the banner, repair the button and its
// lines. As each part is tied to a single state, no two of these extras appear together. It runs
// even when the list is in front, so the page is current once it is needed.
void EnrollView::renderEmpty() {
    const EnrollModel::EmptyState state = m_model->emptyState();
    // A scan whose answer could not be had found nothing either way: saying
    // "no phones" would send the operator to the cable and the tools.
    const bool failed = state == EnrollModel::EmptyState::failed;
    m_emptyTitle->setText(failed ? QStringLiteral("Could not list the attached phones")
                                 : QStringLiteral("No phones detected"));
    // Two failures are told apart: the farm answered with a list that could not be used, or it
    // gave no answer at all. The text is worked out in every state but used only for the failed
    // one.
    const QString failedBody = m_model->scanAnswered()
                                   ? QStringLiteral("The farm answered, but its list of the phones on this Mac could not "
                                                    "be used. Press Rescan to ask again.")
                                   : QStringLiteral("The farm did not answer the scan. Press Rescan to ask again.");
    m_emptyBody->setText(failed ? failedBody
                                : QStringLiteral("Plug the phone in with a data cable and unlock it. On an iPhone, tap "
                                                 "Trust; on an Android phone, allow USB debugging. Then press Rescan."));
    m_emptyReason->setFullText(failed ? UnreadableFleetNotice::shownReason(m_model->scanFailure().value_or(QString()))
                                  : QString());
    m_emptyReason->setVisible(failed);
    m_emptyFoot->setVisible(state == EnrollModel::EmptyState::noFarm);
    m_emptyBanner->setVisible(state == EnrollModel::EmptyState::disconnected);
    m_emptyBanner->setDetail(m_farm.lastError());
    const bool repair = state == EnrollModel::EmptyState::repair;
    // While a repair runs the button stays visible but disabled, with its label saying so; this
    // blocks a second start and tells the user that work is going on.
    m_repair->setVisible(repair);
    m_repair->setEnabled(!m_model->isRepairing());
    m_repair->setText(m_model->isRepairing() ? QStringLiteral("Checking this Mac…") : QStringLiteral("Fix phone detection"));
    // Taking item 0 until none is left empties the layout. A layout item does not own its widget,
    // so both are deleted; deleting the item alone would leave the old label on the page. The
    // clearing runs in every state, so lines of an earlier repair do not linger.
    while (QLayoutItem *item = m_repairLines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (repair)
        for (const QString &line : m_model->repairLines()) {
            QLabel *l = centred(line, Theme::sans(11), Theme::textSecondary, m_empty);
            l->setTextInteractionFlags(Qt::TextSelectableByMouse);
            m_repairLines->addWidget(l);
        }
}

// The form exists for a selected phone that is not enrolled yet. With no selection, or an enrolled
// one, it is hidden together with its rule and the method returns before reading the selection;
// the hidden fields keep their last contents until the form is shown again.
void EnrollView::renderForm() {
    const auto &sel = m_model->selected();
    const bool shown = sel && !sel->enrolled;
    m_formRule->setVisible(shown);
    m_form->setVisible(shown);
    if (!shown)
        return;
    m_formHeading->setText(EnrollModel::formHeading(*sel));
    // The field is written only when it differs from the model. While the user types, the edit has
    // already reached the model, so both hold, say, "lab-3" and the field is left untouched; a
    // name changed by the model itself still gets through.
    if (m_name->value() != m_model->name())
        m_name->setValue(m_model->name());
    if (m_modelField->value() != m_model->model())
        m_modelField->setValue(m_model->model());
    // The farm's words, of any length: Qt lays a placeholder out whole at
    // every repaint of the emptied field, each blink of its cursor.
    m_modelField->setPlaceholderText(ShownText::oneLine(sel->model));
    // A phone may have no note. The row is then hidden with its old icon and text still in place,
    // which is why noteText() checks visibility before it reads the label.
    const auto note = EnrollModel::note(*sel);
    m_note->setVisible(note.has_value());
    if (note) {
        m_noteIcon->setPixmap(Icons::pixmap(note->symbol, note->color, 12, devicePixelRatioF()));
        m_noteText->setText(note->text);
        TextLabel::setColor(m_noteText, note->color);
    }
    // During enrolment the button is disabled against a second click and its label gives way to
    // the spinner. Otherwise the label is derived from the name typed so far, so it follows the
    // field.
    const bool working = m_model->isWorking();
    m_enroll->setEnabled(!working);
    m_enroll->setText(working ? QString() : EnrollModel::buttonLabel(m_model->name()));
    m_enrollSpinner->setVisible(working);
}

// Shows the last result, or hides box and rule when there is none. One colour, chosen from the
// result, serves twice: at 10 percent opacity behind the box and at full strength for the icon.
void EnrollView::renderResult() {
    const auto &r = m_model->result();
    m_resultRule->setVisible(r.has_value());
    m_resultBox->setVisible(r.has_value());
    if (!r)
        return;
    const QColor c = EnrollModel::resultColor(*r);
    fillBackground(m_resultBox, Theme::faded(c, 0.10));
    m_resultIcon->setPixmap(Icons::pixmap(EnrollModel::resultSymbol(*r), c, 14, devicePixelRatioF()));
    m_resultHeadline->setText(EnrollModel::resultHeadline(*r));
    m_resultMessage->setText(r->message);
}

// Returns the texts of the first row with this udid, or an empty list when no row matches.
// DetectedRow has no Q_OBJECT macro, so the search goes by QWidget and object name and the cast is
// static; no other widget under the list may therefore take a "row:" name.
QStringList EnrollView::rowTexts(const QString &udid) const {
    if (!m_list->widget())
        return {};
    for (auto *row : m_list->widget()->findChildren<QWidget *>(QStringLiteral("row:") + udid))
        return static_cast<DetectedRow *>(row)->texts();
    return {};
}

// Null has two meanings here: no row for this udid, or a row whose phone is already enrolled and
// so has no button. It relies on the same naming rule as rowTexts().
QPushButton *EnrollView::rowEnrollButton(const QString &udid) const {
    if (!m_list->widget())
        return nullptr;
    for (auto *row : m_list->widget()->findChildren<QWidget *>(QStringLiteral("row:") + udid))
        return static_cast<DetectedRow *>(row)->button();
    return nullptr;
}

// isVisibleTo(this) asks whether the note would show if the view did, so the answer is right even
// before the view is on screen. A hidden form hides the note as well and gives an empty string.
QString EnrollView::noteText() const { return m_note->isVisibleTo(this) ? m_noteText->text() : QString(); }

QString EnrollView::resultText() const {
    return m_resultBox->isVisibleTo(this) ? m_resultHeadline->text() + QLatin1Char('\n') + m_resultMessage->text()
                                          : QString();
}

// Reads the labels in the layout without a visibility check; renderEmpty() keeps that layout empty
// outside the repair state.
QStringList EnrollView::repairTexts() const {
    QStringList out;
    for (int i = 0; i < m_repairLines->count(); ++i)
        if (auto *l = qobject_cast<QLabel *>(m_repairLines->itemAt(i)->widget()))
            out.append(l->text());
    return out;
}

QString EnrollView::emptyFootText() const { return m_emptyFoot->isVisibleTo(this) ? m_emptyFoot->text() : QString(); }

// The stacked widget hides pages that are not in front, so the list is empty while phones or the
// scanning page are shown. The reason comes last and only after a failed scan.
QStringList EnrollView::emptyTexts() const {
    QStringList out;
    for (QLabel *l : {m_emptyTitle, m_emptyBody})
        if (l->isVisibleTo(this))
            out.append(l->text());
    if (m_emptyReason->isVisibleTo(this))
        out.append(m_emptyReason->fullText());
    return out;
}

// Keeps one setup sheet at a time: a second call raises the open one. Closing deletes the sheet,
// which resets the QPointer to null, so the next call creates a fresh one. open() returns at once
// and does not wait for the sheet to close.
void EnrollView::openWDASetup() {
    if (m_wdaSheet) {
        m_wdaSheet->raise();
        return;
    }
    auto *sheet = new WDASetupDialog(m_farm, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_wdaSheet = sheet;
    sheet->open();
}

// Passing a dismiss callback is what makes the view show its Done button; here it accepts the
// dialog. The lambda captures the dialog while it is still being constructed, which works because
// it runs only on a later click.
EnrollDialog::EnrollDialog(FarmClient &farm, EnrollModel::Ports ports, DisconnectedBanner::Ports bannerPorts,
                           QWidget *parent)
    : QDialog(parent),
      m_view(new EnrollView(farm, std::move(ports), std::move(bannerPorts), [this] { accept(); }, this)) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Add device"));
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(m_view);
    ScreenFit::fix(this, QSize(560, 620));
    Theme::tovrelChrome(this);
    Theme::pills(this);
}

} // namespace tovrel

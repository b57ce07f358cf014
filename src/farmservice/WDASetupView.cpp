/*
 * Draws the setup sheet, three step cards in a scrolling column, and the dialog that can hold it.
 * Clicks and edits go to the WDASetupModel; its changed() signal calls sync(), which writes the
 * model's state back into the widgets. The view keeps copies of the rows and answers it last drew
 * and rebuilds those parts only when the model differs, so a copy must be updated together with
 * its widgets. The model is a child of the view and goes with it, while a script run already
 * started goes on.
 */
#include "WDASetupView.h"

#include "design/BoundedComboBox.h"
#include "design/BoundedLineEdit.h"
#include "design/ButtonStyles.h"
#include "design/Chrome.h"
#include "design/FieldChrome.h"
#include "design/Hairline.h"
#include "design/Icons.h"
#include "design/ScreenFit.h"
#include "design/SteadyScrollArea.h"
#include "design/Theme.h"
#include "design/WholeText.h"
#include "design/WindowScrollArea.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovrel {

namespace {

// A rounded fill behind its children: the step cards, banners and the raw block.
class FilledBox : public QWidget {
public:
    FilledBox(const QColor &fill, qreal radius, QWidget *parent = nullptr)
        : QWidget(parent), m_fill(fill), m_radius(radius) {}

protected:
    // Paints nothing outside the rounded shape, so the parent's background shows at the corners.
    // Children paint after their parent and so lie on top of the fill.
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        painter.fillPath(shape, m_fill);
    }

private:
    QColor m_fill;
    qreal m_radius;
};

// The scrolling column of step cards. Its height is what its cards need at
// the width they get; the minimum a layout would add up from word-wrapped
// labels at their narrowest would leave a gap under the last card.
class StepsColumn : public QWidget {
public:
    using QWidget::QWidget;
    QSize minimumSizeHint() const override { return QSize(0, 0); }
};

QLabel *label(const QString &text, const QFont &font, const QColor &color, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    // Left to itself QLabel guesses the format, and script text that looks like HTML would be
    // rendered as markup.
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

QLabel *symbolLabel(const QString &symbol, const QColor &tint, QWidget *parent) {
    auto *l = new QLabel(parent);
    // Needs a parent, whose pixel ratio at this moment decides the pixmap's sharpness. A symbol of
    // 14 in a box of 16 leaves 1 on each side, and the fixed box lines up the texts beside it from
    // row to row.
    l->setPixmap(Icons::pixmap(symbol, tint, 14, parent->devicePixelRatioF()));
    l->setFixedSize(16, 16);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// "<number>. <title>" over its wrapping explanation.
QWidget *stepTitle(int number, const QString &title, const QString &detail, QWidget *parent) {
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(label(QString::number(number) + QStringLiteral(". ") + title, Theme::sans(13, QFont::DemiBold),
                            Theme::textPrimary, box));
    auto *explanation = label(detail, Theme::sans(11), Theme::textSecondary, box);
    explanation->setWordWrap(true);
    column->addWidget(explanation);
    return box;
}

// What the script printed, verbatim and whole: a traceback's last line is
// the one that says what went wrong.
QWidget *rawBlock(const QString &text, QWidget *parent) {
    auto *box = new FilledBox(Theme::bgBase, 10, parent);
    box->setObjectName(QStringLiteral("rawBlock"));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(8, 8, 8, 8);
    auto *body = new WholeText(text, Theme::mono(11), Theme::restarting, box);
    body->setObjectName(QStringLiteral("rawText"));
    body->setMostLines(16);
    layout->addWidget(body);
    return box;
}

// One check of step 1: the symbol on the left, the title over the message on the right. Symbol and
// colour both come from the check's state, while the title also depends on whether the check is
// hard.
QWidget *hostRow(const WDASetupReport::HostCheck &check, QWidget *parent) {
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("hostRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // Aligned to the top, so the symbol stays beside the title when the message takes several
    // lines.
    layout->addWidget(symbolLabel(WDASetupModel::symbol(check.state), WDASetupModel::color(check.state), row), 0,
                      Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(1);
    auto *title = label(WDASetupModel::hostTitle(check), Theme::sans(12, QFont::Medium), Theme::textPrimary, row);
    title->setObjectName(QStringLiteral("hostTitle"));
    column->addWidget(title);
    auto *message = new WholeText(check.message, Theme::sans(11), Theme::textSecondary, row);
    message->setMostLines(6);
    // A hidden widget gets no room in a layout, so a check without a message shrinks to its title.
    message->setVisible(!check.message.isEmpty());
    column->addWidget(message);
    layout->addLayout(column, 1);
    return row;
}

// The tint is fixed instead of following a state word, because the model gives this text only when
// the source's state is not "ok".
QWidget *sourceLabel(const QString &message, QWidget *parent) {
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("sourceLabel"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(symbolLabel(QStringLiteral(SYM("arrow.down.circle")), Theme::restarting, row), 0, Qt::AlignTop);
    auto *text = new WholeText(message, Theme::sans(11), Theme::restarting, row);
    text->setMostLines(6);
    layout->addWidget(text, 1);
    return row;
}

QWidget *outcomeBanner(const QString &outcome, const QString &title, const QString &message, QWidget *parent) {
    // One colour serves the symbol at full strength and the fill at 0.08, so both follow the
    // outcome word. An unknown word gives the secondary text colour.
    const QColor tint = WDASetupModel::color(outcome);
    auto *box = new FilledBox(Theme::faded(tint, 0.08), 10, parent);
    box->setObjectName(QStringLiteral("outcomeBanner"));
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    layout->addWidget(symbolLabel(WDASetupModel::symbol(outcome), tint, box), 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    auto *heading = label(WDASetupModel::bannerHeading(outcome, title), Theme::sans(12, QFont::DemiBold),
                          Theme::textPrimary, box);
    heading->setObjectName(QStringLiteral("bannerHeading"));
    column->addWidget(heading);
    auto *text = new WholeText(message, Theme::sans(11), Theme::textSecondary, box);
    text->setObjectName(QStringLiteral("bannerMessage"));
    text->setMostLines(8);
    column->addWidget(text);
    layout->addLayout(column, 1);
    return box;
}

QWidget *resultArea(QWidget *parent) {
    auto *area = new QWidget(parent);
    auto *layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // Hidden until refill() gives it children, so a step that has not run yet shows no empty gap.
    area->hide();
    return area;
}

// Replaces what an area shows; hidden while empty, so the card keeps no gap.
void refill(QWidget *area, const QList<QWidget *> &children) {
    // The cast is unchecked: an area must come from resultArea(), which gives it a QVBoxLayout.
    auto *layout = static_cast<QVBoxLayout *>(area->layout());
    // takeAt() hands over the layout item but not the widget behind it, which still belongs to the
    // area. Both therefore need deleting, the item here and the widget through deleteLater(),
    // which waits for the event loop so that no widget is destroyed in the middle of its own
    // event.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    for (QWidget *child : children) {
        child->setParent(area);
        layout->addWidget(child);
    }
    area->setVisible(!children.isEmpty());
}

// A run's answer in its step: the banner of the step's part when the answer
// had one, else the whole raw text; rebuilt only when it changed.
template <typename Part>
void showAnswer(QWidget *area, std::optional<Part> &shown, std::optional<QString> &shownRaw,
                const std::optional<Part> &part, const std::optional<QString> &raw, QString (*title)(const Part &)) {
    // changed() also comes with each edit in the text fields, and those calls end here without
    // rebuilding anything. Two empty optionals compare equal, so the first call, before any run,
    // returns too and leaves the area hidden.
    if (shown == part && shownRaw == raw)
        return;
    // The copies are taken before the widgets are made; without them the next call would find a
    // difference again and rebuild the same content.
    shown = part;
    shownRaw = raw;
    QList<QWidget *> children;
    // The part goes first, and the model sets raw only when there is no part. With neither, the
    // list stays empty and refill() hides the area.
    if (part)
        children.append(outcomeBanner(part->outcome, title(*part), part->message, area));
    else if (raw)
        children.append(rawBlock(*raw, area));
    refill(area, children);
}

BoundedLineEdit *field(const QString &placeholder, QWidget *parent) {
    auto *edit = new BoundedLineEdit(parent);
    edit->setPlaceholderText(placeholder);
    FieldChrome::apply(edit);
    return edit;
}

// A step's card under its heading, added to the column; its content goes
// into the layout returned.
QVBoxLayout *addStep(QVBoxLayout *steps, QWidget *column, int number, const QString &title, const QString &detail) {
    auto *box = new FilledBox(Theme::bgCard, 14, column);
    auto *content = new QVBoxLayout(box);
    content->setContentsMargins(12, 12, 12, 12);
    content->setSpacing(8);
    content->addWidget(stepTitle(number, title, detail, box));
    steps->addWidget(box);
    // Widgets added to this layout are reparented by Qt to the card, so callers may create them
    // with the whole column as parent.
    return content;
}

} // namespace

// The live ports keep the farm only through a QPointer, so the farm need not outlive the view.
WDASetupView::WDASetupView(FarmClient &farm, std::function<void()> dismiss, QWidget *parent)
    : WDASetupView(WDASetupModel::Ports::live(farm, std::move(dismiss)), parent) {}

// Works in a fixed order: first all widgets, then the connections, then one sync(). sync() touches
// the buttons, fields, picker and result areas without null checks, so it must not run before they
// exist.
WDASetupView::WDASetupView(WDASetupModel::Ports ports, QWidget *parent)
    : QWidget(parent), m_model(new WDASetupModel(std::move(ports), this)) {
    setObjectName(QStringLiteral("WDASetupView"));
    setFixedSize(sheetWidth, sheetHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::bgPanel);
    setPalette(pal);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Header.
    auto *header = new QWidget(this);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 14, 14, 14);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(label(QStringLiteral("WebDriverAgent setup"), Theme::sans(16, QFont::DemiBold), Theme::textPrimary, header));
    QLabel *subtitle = label(QStringLiteral("The runner is not carried in this app — it is built and signed on this Mac, "
                                            "with your own Apple ID."),
                             Theme::sans(11), Theme::textSecondary, header);
    // Its own sheet is just wide enough for it on one line; embedded in the
    // setup wizard's narrower column it takes two.
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    headerRow->addLayout(titles, 1);
    m_done = new QPushButton(QStringLiteral("Done"), header);
    // Inside a QDialog the default button answers the Enter key.
    m_done->setDefault(true);
    m_done->setAutoDefault(true);
    headerRow->addWidget(m_done, 0, Qt::AlignVCenter);
    outer->addWidget(header);
    outer->addWidget(new Hairline(false, this));

    auto *scroll = new SteadyScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // A bar that came and went as answers arrive could change the width of the cards, and with it
    // where their texts wrap and how tall they are.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new StepsColumn(scroll);
    content->setObjectName(QStringLiteral("wdaSteps"));
    auto *steps = new QVBoxLayout(content);
    steps->setContentsMargins(16, 16, 16, 16);
    steps->setSpacing(18);

    // Step 1.
    QVBoxLayout *mac = addStep(steps, content, 1, QStringLiteral("Check this Mac"),
                               QStringLiteral("Xcode, go-ios, a signing identity and the farm API — what the build and "
                                              "the install ladder both need."));
    // Made without a text, as are the build and bring-up buttons: their labels change while a run
    // is under way, so sync() sets them from the model.
    m_check = new QPushButton(content);
    mac->addWidget(m_check, 0, Qt::AlignLeft);
    m_macResult = resultArea(content);
    mac->addWidget(m_macResult);

    // Step 2.
    QVBoxLayout *build =
        addStep(steps, content, 2, QStringLiteral("Build & sign the runner"),
                QStringLiteral("Compiles WebDriverAgent and signs it with the identity detected in step 1, then "
                               "registers THIS phone on your team. Needs the phone connected, unlocked, with Developer "
                               "Mode ON and confirmed. A free Apple ID works but re-signs every 7 days — a paid account "
                               "is the persistent answer."));
    // Phones are named by the farm, at any length: the picker asks for a
    // name's width, not the longest one's, and its list stays in the sheet.
    m_picker = new BoundedComboBox(24, content);
    m_picker->setAccessibleName(QStringLiteral("Phone"));
    build->addWidget(m_picker);
    // The field and the picker above it edit the same text in the model: picking a phone fills the
    // field, and typing a listed UDID selects its row.
    m_udid = field(QStringLiteral("…or type the phone's UDID"), content);
    build->addWidget(m_udid);
    m_build = new QPushButton(content);
    build->addWidget(m_build, 0, Qt::AlignLeft);
    m_bundle = field(QStringLiteral("your own bundle id, e.g. io.<your-team>.WebDriverAgentRunner"), content);
    m_bundle->setFont(Theme::sans(11));
    build->addWidget(m_bundle);
    m_buildResult = resultArea(content);
    build->addWidget(m_buildResult);

    // Step 3.
    QVBoxLayout *bringup =
        addStep(steps, content, 3, QStringLiteral("Bring the phone up"),
                QStringLiteral("Installs the runner, mounts the developer disk image when it can be done without "
                               "disturbing the rest of the fleet, and verifies streaming. A step that would disturb the "
                               "fleet is not run from here; the result below says what is left."));
    m_bringUp = new QPushButton(content);
    bringup->addWidget(m_bringUp, 0, Qt::AlignLeft);
    m_hint = label(QStringLiteral("Enabled after step 2 succeeds (or step 1 finds a runner already in place)."),
                   Theme::sans(10), Theme::textSecondary, content);
    m_hint->setWordWrap(true);
    bringup->addWidget(m_hint);
    m_bringupResult = resultArea(content);
    bringup->addWidget(m_bringupResult);

    // Takes the height left over when the cards are shorter than the view, so they stay together
    // at the top.
    steps->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    // The buttons start tasks nobody waits for: a run goes on to its end even
    // when the sheet closes, and the model drops its answer then.
    connect(m_done, &QPushButton::clicked, m_model, &WDASetupModel::done);
    // With the model as context object the connection ends when the model does, so the captured
    // pointer is not used after that.
    connect(m_check, &QPushButton::clicked, m_model, [model = m_model] { model->checkMac(); });
    connect(m_build, &QPushButton::clicked, m_model, [model = m_model] { model->build(); });
    connect(m_bringUp, &QPushButton::clicked, m_model, [model = m_model] { model->bringUp(); });
    connect(m_udid, &BoundedLineEdit::valueEdited, m_model, &WDASetupModel::setUdid);
    connect(m_bundle, &BoundedLineEdit::valueEdited, m_model, &WDASetupModel::setBundleId);
    // activated comes from the user's choice and not from setCurrentIndex(), so syncPicker()
    // moving the selection does not write back into the model. Row 0 carries an empty UDID:
    // choosing it clears the field.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        const QList<WDASetupModel::PhoneRow> rows = m_model->phoneRows();
        if (index >= 0 && index < rows.size())
            m_model->setUdid(rows.at(index).udid);
    });
    // One slot serves every change, since the signal does not say what changed. sync() compares
    // before the costly or disturbing updates.
    connect(m_model, &WDASetupModel::changed, this, &WDASetupView::sync);
    sync();
}

// Waits for the first show instead of asking in the constructor, so a view that is built but not
// shown asks nothing of the farm. Later show events, such as after hiding the view, do not ask
// again; a finished bring-up rereads the list by itself.
void WDASetupView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (m_phonesAsked)
        return;
    m_phonesAsked = true;
    m_model->loadPhones();
}

// Can be called at any time and any number of times: it reads the whole state from the model and
// changes nothing there.
void WDASetupView::sync() {
    m_check->setText(m_model->checkMacLabel());
    m_check->setEnabled(m_model->canCheckMac());
    m_build->setText(m_model->buildLabel());
    m_build->setEnabled(m_model->canBuild());
    m_bringUp->setText(m_model->bringUpLabel());
    m_bringUp->setEnabled(m_model->canBringUp());
    m_hint->setVisible(m_model->bringUpHintShown());
    m_bundle->setVisible(m_model->bundleIdShown());
    // Written only on a difference. Text being typed has already reached the model, so the field
    // under the cursor is left alone; a difference arises when the picker has set the UDID.
    if (m_udid->value() != m_model->udid())
        m_udid->setValue(m_model->udid());
    if (m_bundle->value() != m_model->bundleId())
        m_bundle->setValue(m_model->bundleId());
    syncPicker();
    showMac();
    showBuild();
    showBringup();
}

// Brings the rows up to date first and the selection second, because an index means something only
// against the current rows.
void WDASetupView::syncPicker() {
    const QList<WDASetupModel::PhoneRow> rows = m_model->phoneRows();
    if (rows != m_shownRows) {
        // clear() and addItem() move the current index on their own; the blocker keeps those steps
        // from going out as signals while the rows are being replaced.
        const QSignalBlocker blocker(m_picker);
        m_picker->clear();
        for (const WDASetupModel::PhoneRow &row : rows)
            m_picker->addItem(row.label);
        m_shownRows = rows;
    }
    // With the rows placeholder, A and B and the text "B", phoneRowIndex() gives 2 and the picker
    // moves there. One more letter typed makes the text match no row, and the picker goes back to
    // 0.
    if (m_picker->currentIndex() != m_model->phoneRowIndex()) {
        const QSignalBlocker blocker(m_picker);
        m_picker->setCurrentIndex(m_model->phoneRowIndex());
    }
}

void WDASetupView::showMac() {
    // Both copies have to match, because a run may swap a report for raw text or one raw text for
    // another.
    if (m_shownReport == m_model->prereqReport() && m_shownMacRaw == m_model->prereqRaw())
        return;
    m_shownReport = m_model->prereqReport();
    m_shownMacRaw = m_model->prereqRaw();
    QList<QWidget *> shown;
    // Host rows follow the report's order, with the source line last. A report with no checks and
    // no source to mention gives an empty list, and the area is hidden.
    if (m_shownReport) {
        for (const WDASetupReport::HostCheck &check : m_shownReport->host)
            shown.append(hostRow(check, m_macResult));
        // The model reads this from its own report, which equals the copy taken above.
        if (const std::optional<QString> source = m_model->sourceLabel())
            shown.append(sourceLabel(*source, m_macResult));
    } else if (m_shownMacRaw) {
        shown.append(rawBlock(*m_shownMacRaw, m_macResult));
    }
    refill(m_macResult, shown);
}

void WDASetupView::showBuild() {
    // The title function is what sets this step apart from step 3: it names the signing team,
    // where bringupTitle() names the phone and its rung.
    showAnswer(m_buildResult, m_shownBuild, m_shownBuildRaw, m_model->buildResult(), m_model->buildRaw(),
               &WDASetupModel::buildTitle);
}

void WDASetupView::showBringup() {
    showAnswer(m_bringupResult, m_shownBringup, m_shownBringupRaw, m_model->bringup(), m_model->bringupRaw(),
               &WDASetupModel::bringupTitle);
}

// The dismiss port stays empty here, because the constructor called next sets its own.
WDASetupDialog::WDASetupDialog(FarmClient &farm, QWidget *parent)
    : WDASetupDialog(WDASetupModel::Ports::live(farm, {}), parent) {}

WDASetupDialog::WDASetupDialog(WDASetupModel::Ports ports, QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("WDASetupDialog"));
    setWindowTitle(QStringLiteral("WebDriverAgent setup"));
    // Replaces any dismiss the caller put in, so Done closes this dialog with accept(). It has to
    // be set before the ports are moved into the view below. The view is a child of the dialog, so
    // its model does not outlive the captured `this`.
    ports.dismiss = [this] { accept(); };
    Theme::tovrelChrome(this);
    Theme::pills(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new WDASetupView(std::move(ports), this);
    // The view keeps its one size: on a smaller screen it scrolls.
    layout->addWidget(new WindowScrollArea(m_view, this));
    ScreenFit::fix(this, QSize(WDASetupView::sheetWidth, WDASetupView::sheetHeight));
}

} // namespace tovrel

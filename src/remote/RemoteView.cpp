/*
 * Lays out the Remote page in two columns and turns clicks into calls on the RemoteModel it owns.
 * The directory and status signals rebuild the whole list; the control signal swaps the right side
 * between the hint and a panel with the held phone's canvas and bar. Typed text goes from the
 * field to the model, and typingChanged brings the model's text back to the field and the Send
 * button. Showing or hiding the page is passed on to the model.
 */
#include "remote/RemoteView.h"

#include "core/Clock.h"
#include "design/BoundedLineEdit.h"
#include "design/ButtonStyles.h"
#include "design/Chrome.h"
#include "design/ElidingLabel.h"
#include "design/FieldChrome.h"
#include "design/Hairline.h"
#include "design/Icons.h"
#include "design/SteadyScrollArea.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "remote/RemoteCanvas.h"
#include "remote/RemoteModel.h"
#include "remote/RemotePhone.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace tovrel {

namespace {

// A whole list row that clicks: its labels inside, a soft fill under the
// pointer.
class RowButton : public QAbstractButton {
public:
    explicit RowButton(QWidget *parent = nullptr) : QAbstractButton(parent) {
        // A button's own policy makes its size hint its least width: the row
        // would then be as wide as the phone's whole name.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the row when the pointer enters or leaves, which the underMouse() test
        // in paintEvent relies on.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        if (isEnabled() && underMouse()) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::panel2);
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        }
    }
    // The button base class knows nothing of the labels laid out inside it, so the height that the
    // Fixed policy holds to has to come from the layout. The 200 by 28 serves only a row that has
    // none.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(200, 28); }
};

QLabel *symbol(const char *name, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setPixmap(Icons::pixmap(QString::fromLatin1(name), Theme::bone, 15, parent->devicePixelRatioF()));
    // One box size for every symbol, so that the names beside them start at the same place from
    // row to row.
    label->setFixedSize(16, 16);
    return label;
}

QPushButton *smallButton(const QString &title, QWidget *parent) {
    auto *button = new QPushButton(title, parent);
    Theme::quietButtonStyle(button);
    Theme::setControlSize(button, ControlSize::Small);
    return button;
}

QPushButton *iconButton(const char *name, const QString &title, QWidget *parent) {
    auto *button = new QPushButton(parent);
    button->setIcon(Icons::icon(QString::fromLatin1(name), Theme::bone));
    Theme::iconButtonStyle(button);
    button->setToolTip(title);
    // The button has no text of its own, so the title also has to serve screen readers.
    button->setAccessibleName(title);
    return button;
}

} // namespace

RemoteView::RemoteView(RemotePorts ports, QWidget *parent)
    : QWidget(parent), m_model(new RemoteModel(std::move(ports), this)) {
    setObjectName(QStringLiteral("RemoteView"));
    auto *columns = new QHBoxLayout(this);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);

    auto *scroll = new SteadyScrollArea(this);
    scroll->setObjectName(QStringLiteral("RemoteList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedWidth(280);
    auto *listBody = new QWidget(scroll);
    m_list = new QVBoxLayout(listBody);
    m_list->setContentsMargins(12, 12, 12, 12);
    m_list->setSpacing(4);
    scroll->setWidget(listBody);
    columns->addWidget(scroll, 0);
    columns->addWidget(new Hairline(true, this));

    m_right = new QWidget(this);
    m_rightLayout = new QVBoxLayout(m_right);
    m_rightLayout->setContentsMargins(0, 0, 0, 0);
    m_rightLayout->setSpacing(0);
    m_hint = TextLabel::make(RemoteModel::hint(), Theme::sans(12), Theme::ash, m_right);
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setWordWrap(true);
    m_rightLayout->addWidget(m_hint);
    columns->addWidget(m_right, 1);

    // The status line shares the layout with the rows, so a change of either rebuilds both.
    connect(m_model, &RemoteModel::directoryChanged, this, &RemoteView::rebuildList);
    connect(m_model, &RemoteModel::statusChanged, this, &RemoteView::rebuildList);
    connect(m_model, &RemoteModel::controlChanged, this, &RemoteView::syncRight);
    connect(m_model, &RemoteModel::typingChanged, this, [this] {
        // Setting the text moves the cursor to the end, so a text that comes back unchanged from
        // the model is left alone; otherwise typing in the middle of a word would jump. Both
        // pointers are null while no phone is held.
        if (m_text && m_text->text() != m_model->typing())
            m_text->setText(m_model->typing());
        if (m_send)
            m_send->setEnabled(!m_model->typing().isEmpty());
    });

    Theme::tovrelChrome(this);
    Theme::pills(this);
    // The signals tell only of later changes, so both sides are filled once from the model's
    // present state.
    rebuildList();
    syncRight();
}

// The model is a child of this widget and is destroyed only in the QWidget destructor, when the
// members declared here are already gone.
RemoteView::~RemoteView() {
    // Signals of the model no longer reach this half-destroyed page.
    m_model->disconnect(this);
}

void RemoteView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, such as a minimised window being restored,
    // and does not count as coming to the page.
    if (!event->spontaneous())
        m_model->appeared();
}

void RemoteView::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // Minimising the window is not leaving the page.
    if (!event->spontaneous())
        m_model->disappeared();
}

void RemoteView::rebuildList() {
    // takeAt() hands over the layout item but not its widget, so the two are freed separately;
    // spacings and the final stretch have no widget. deleteLater() keeps a button alive should the
    // rebuild run inside its own clicked signal.
    while (QLayoutItem *item = m_list->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    QWidget *body = m_list->parentWidget();
    if (const std::optional<QString> &status = m_model->status()) {
        QLabel *line = TextLabel::make(*status, Theme::sans(11), Theme::ash, body);
        line->setObjectName(QStringLiteral("RemoteStatus"));
        line->setWordWrap(true);
        m_list->addWidget(line);
        m_list->addSpacing(6);
    }
    // Names of organisations, Macs and phones come from the portal and the
    // remote farm at any length, often as one word: each ends in "…" and is
    // whole on hover rather than widen the list past its column.
    for (const RemoteModel::Org &org : m_model->orgs()) {
        auto *heading = new ElidingLabel(org.name, Theme::sans(11, QFont::DemiBold), Theme::ash, body);
        heading->setContentsMargins(0, 8, 0, 2);
        m_list->addWidget(heading);
        for (const OrgRegistration::MachineRow &mac : org.macs) {
            auto *row = new QWidget(body);
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(0, 2, 0, 2);
            line->setSpacing(6);
            line->addWidget(symbol(SYM("desktopcomputer"), row));
            line->addWidget(new ElidingLabel(mac.name.isEmpty() ? QStringLiteral("Mac") : mac.name, Theme::sans(12),
                                             Theme::bone, row),
                            1);
            const bool linked = m_model->linkedMac() == mac.id;
            QPushButton *connectButton = smallButton(linked ? QStringLiteral("Reconnect") : QStringLiteral("Connect"), row);
            // The id and the Mac are captured as copies: the loop's references end with this
            // function, while the button lives on until the next rebuild.
            connect(connectButton, &QPushButton::clicked, this,
                    [this, orgId = org.id, mac] { m_model->connectMac(orgId, mac); });
            line->addWidget(connectButton);
            m_list->addWidget(row);
            // phones() is a single list that names no Mac, so it is shown under the linked one
            // alone.
            if (!linked)
                continue;
            for (const RemoteLink::Phone &phone : m_model->phones()) {
                auto *button = new RowButton(body);
                button->setObjectName(QStringLiteral("RemotePhoneRow"));
                button->setAccessibleName(phone.name);
                button->setAccessibleDescription(QStringLiteral("Take control of ") + phone.name);
                auto *inner = new QHBoxLayout(button);
                inner->setContentsMargins(16, 4, 6, 4);
                inner->setSpacing(6);
                inner->addWidget(symbol(SYM("iphone"), button));
                inner->addWidget(new ElidingLabel(phone.name, Theme::sans(12), Theme::bone, button), 1);
                inner->addWidget(new ElidingLabel(phone.status, Theme::mono(11), Theme::ash, button));
                // Decided when the row is built, so it is as fresh as the last rebuild.
                button->setEnabled(m_model->canClick(phone));
                connect(button, &QAbstractButton::clicked, this,
                        [this, phone] { m_model->takeControl(phone, RemoteClick{phone.key}); });
                m_list->addWidget(button);
            }
        }
    }
    // Takes up the spare height so that a short list stays at the top. It is a layout item too and
    // goes with the rest at the next rebuild.
    m_list->addStretch(1);
}

// Brings the right side in line with the model and may run any number of times. While phone A is
// held and shown, further control signals return early, so its canvas and stream go on
// undisturbed; a change from A to B takes down A's panel and builds a new one.
void RemoteView::syncRight() {
    const std::shared_ptr<RemotePhone> &phone = m_model->phone();
    const bool holding = phone && m_model->held();
    if (holding && phone == m_shownPhone)
        return;
    if (m_held) {
        // Off screen at once: the canvas stops its stream as it hides.
        m_held->hide();
        // Deferred because this can run inside a click on the panel's own bar, such as Release.
        // The canvas, the text field and the Send button are descendants of the panel and go with
        // it, so their pointers are cleared now, before typingChanged can test them again.
        m_held->deleteLater();
        m_held = nullptr;
        m_canvas = nullptr;
        m_text = nullptr;
        m_send = nullptr;
    }
    // Holding a share, not just an address, means a new phone can never be taken for the old one
    // by reusing its memory. With nothing held the share is given up.
    m_shownPhone = holding ? phone : nullptr;
    // Claiming is not yet holding, so during a claim the hint stays visible with the other text.
    m_hint->setText(m_model->claiming() ? RemoteModel::takingControl() : RemoteModel::hint());
    m_hint->setVisible(!holding);
    if (!holding)
        return;
    m_held = new QWidget(m_right);
    auto *stack = new QVBoxLayout(m_held);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto *canvasArea = new QWidget(m_held);
    auto *around = new QVBoxLayout(canvasArea);
    around->setContentsMargins(12, 12, 12, 12);
    // The sleeper is dereferenced here, so the ports must carry one: the field is null by default,
    // and RemotePorts::live sets it.
    m_canvas = new RemoteCanvas(phone, m_model->ports().route, *m_model->ports().sleeper, canvasArea);
    around->addWidget(m_canvas);
    stack->addWidget(canvasArea, 1);
    stack->addWidget(controlBar());
    m_rightLayout->addWidget(m_held);
    // The constructor's call ran before this panel existed, so the panel gets its own.
    Theme::pills(m_held);
    // Shown now, not on the layout's next pass: the bar is usable as soon as
    // the phone is held.
    m_held->show();
}

// Needs m_held to be set, as the bar is made its child. Also fills m_text and m_send, which stay
// valid until syncRight takes the panel down.
QWidget *RemoteView::controlBar() {
    auto *bar = new QWidget(m_held);
    bar->setObjectName(QStringLiteral("RemoteControlBar"));
    // A plain child widget paints no background by itself; without this the panel colour set below
    // would not show.
    bar->setAutoFillBackground(true);
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Window, Theme::panel);
    bar->setPalette(pal);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);

    // Read once: the bar serves a single held phone, and another phone gets a new bar.
    const QString name = m_model->phoneName();
    QPushButton *release = smallButton(QStringLiteral("Release"), bar);
    release->setToolTip(RemoteModel::releaseHelp(name));
    release->setAccessibleName(QStringLiteral("Release"));
    connect(release, &QPushButton::clicked, m_model, &RemoteModel::drop);
    row->addWidget(release);
    auto *divider = new Hairline(true, bar);
    divider->setFixedHeight(16);
    row->addWidget(divider);

    QPushButton *homeButton = iconButton(SYM("house"), QStringLiteral("Home"), bar);
    connect(homeButton, &QPushButton::clicked, m_model, &RemoteModel::pressHome);
    row->addWidget(homeButton);
    const struct {
        const char *symbol;
        const char *title;
        RemoteModel::Swipe direction;
    } swipes[] = {{SYM("arrow.up"), "Swipe up", RemoteModel::Swipe::up},
                  {SYM("arrow.down"), "Swipe down", RemoteModel::Swipe::down},
                  {SYM("arrow.left"), "Swipe left", RemoteModel::Swipe::left},
                  {SYM("arrow.right"), "Swipe right", RemoteModel::Swipe::right}};
    for (const auto &swipe : swipes) {
        QPushButton *button = iconButton(swipe.symbol, QString::fromLatin1(swipe.title), bar);
        // The direction is copied into the handler because the table of swipes is gone by the time
        // a button is clicked.
        connect(button, &QPushButton::clicked, m_model,
                [this, direction = swipe.direction] { m_model->pressSwipe(direction); });
        row->addWidget(button);
    }

    m_text = new BoundedLineEdit(bar);
    m_text->setObjectName(QStringLiteral("RemoteTyping"));
    m_text->setPlaceholderText(QStringLiteral("type\u2026"));
    m_text->setAccessibleName(QStringLiteral("Text to type on ") + name);
    // Text already in the model is carried into the new field. setText() does not emit textEdited,
    // which fires only for the user's own edits, so neither this nor the typingChanged handler
    // writes back to the model in a loop.
    m_text->setText(m_model->typing());
    FieldChrome::apply(m_text);
    connect(m_text, &QLineEdit::textEdited, m_model, &RemoteModel::setTyping);
    connect(m_text, &QLineEdit::returnPressed, m_model, &RemoteModel::sendTyping);
    row->addWidget(m_text, 1);

    m_send = smallButton(QStringLiteral("Send"), bar);
    // Sets the starting state only; from here on the typingChanged handler in the constructor
    // keeps the button in step with the text.
    m_send->setEnabled(!m_model->typing().isEmpty());
    connect(m_send, &QPushButton::clicked, m_model, &RemoteModel::sendTyping);
    row->addWidget(m_send);
    return bar;
}

} // namespace tovrel

#include "devices/DeviceRow.h"

#include "design/Hairline.h"
#include "design/SectionLabel.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "devices/CardShadow.h"
#include "devices/DeviceCard.h"
#include "devices/DeviceCardFacts.h"
#include "devices/FleetModel.h"

#include <QEvent>
#include <QPaintEvent>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>


namespace tovrel {

namespace {

// The part of `widget` its ancestors leave in view, in its own coordinates:
// its rectangle clipped by every parent up to the window. Empty while hidden.
QRect unclipped(QWidget *widget) {
    if (!widget->isVisible())
        return {};
    QRect r = widget->rect();
    QPoint offset;
    for (QWidget *w = widget; w && !w->isWindow(); w = w->parentWidget()) {
        QWidget *parent = w->parentWidget();
        if (!parent)
            break;
        offset += w->pos();
        r.translate(w->pos());
        r &= parent->rect();
        if (r.isEmpty())
            return {};
    }
    return r.translated(-offset);
}

} // namespace

// The row's content: the cards in a line, with their shadows painted beneath.
class DeviceRow::Strip : public QWidget {
public:
    explicit Strip(DeviceRow *row) : QWidget(row), m_row(row) {}

protected:
    void paintEvent(QPaintEvent *event) override {
        QPainter p(this);
        p.fillRect(event->rect(), Theme::bgBase);
        for (DeviceCard *card : std::as_const(m_row->m_cards)) {
            // Most repaints are one card's stream: skip the others cheaply.
            // A hidden card is far from the view, and so is its shadow.
            if (card->isHidden() || !card->geometry().adjusted(-40, -40, 40, 40).intersects(event->rect()))
                continue;
            const DeviceCardFacts::Shadow s = DeviceCardFacts::shadow(card->device());
            CardShadow::paint(p, QPointF(card->geometry().topLeft()) + s.offset, card->size(), s);
        }
    }

private:
    DeviceRow *m_row;
};

DeviceRow::DeviceRow(const QString &title, FarmClient &farm, MJPEGStreamRegistry &registry, QWidget *parent)
    : QWidget(parent), m_title(title), m_farm(farm), m_registry(registry) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 18, 20, 0);
    header->setSpacing(10);
    auto *label = new SectionLabel(title, this);
    header->addWidget(label, 0, Qt::AlignBaseline);
    m_count = TextLabel::make(QString(), Theme::mono(10, QFont::Medium), Theme::faded(Theme::ash, 0.70), this);
    header->addWidget(m_count, 0, Qt::AlignBaseline);
    auto *rule = new Hairline(false, this);
    header->addWidget(rule, 1, Qt::AlignVCenter);
    column->addLayout(header);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip = new Strip(this);
    m_cardLayout = new QHBoxLayout(m_strip);
    m_cardLayout->setContentsMargins(20, 12, 20, 12);
    m_cardLayout->setSpacing(spacing);
    m_cardLayout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The strip grows with its cards as the layout places them, not a pass
    // of the scroll area later: cards come over several turns, and on a
    // strip still of the old width the layout would lay them over each other.
    m_cardLayout->setSizeConstraint(QLayout::SetMinimumSize);
    m_scroll->setWidget(m_strip);
    QPalette pal = m_scroll->viewport()->palette();
    pal.setColor(QPalette::Window, Theme::bgBase);
    m_scroll->viewport()->setPalette(pal);
    m_scroll->viewport()->installEventFilter(this);
    m_strip->installEventFilter(this);
    connect(m_scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this, &DeviceRow::updateOnScreen);
    column->addWidget(m_scroll);
    m_more = new QTimer(this);
    m_more->setSingleShot(true);
    m_more->setInterval(0);
    connect(m_more, &QTimer::timeout, this, &DeviceRow::placeCards);
    hide();
}

DeviceCard *DeviceRow::card(const QString &key) const {
    for (DeviceCard *c : m_cards)
        if (c->device().key == key)
            return c;
    return nullptr;
}

QString DeviceRow::countText() const { return m_count->text(); }

void DeviceRow::setDevices(const QList<DeviceInfo> &devices) {
    m_devices = devices;
    m_count->setText(FleetModel::sectionCount(devices.size()));
    placeCards();
}

void DeviceRow::placeCards() {
    // The cards by key, each key's in row order: a poll of hundreds of phones
    // finds each phone's card at once rather than by a search of the row.
    QHash<QString, QList<DeviceCard *>> old;
    for (DeviceCard *c : std::as_const(m_cards))
        old[c->device().key].append(c);
    QList<DeviceCard *> unused;
    QList<DeviceCard *> next;
    int made = 0;
    for (const DeviceInfo &d : std::as_const(m_devices)) {
        DeviceCard *c = nullptr;
        if (auto found = old.find(d.key); found != old.end() && !found->isEmpty())
            c = found->takeFirst();
        // A phone that turned into an iPad (or back) needs another preview box.
        if (c && DeviceCardFacts::defaultAspect(c->device()) != DeviceCardFacts::defaultAspect(d)) {
            unused.append(c);
            c = nullptr;
        }
        if (c) {
            m_cardChanges += c->setDevice(d) ? 1 : 0;
        } else if (made < cardsPerTurn) {
            c = makeCard(d);
            ++made;
        } else {
            continue; // made on a later turn
        }
        next.append(c);
    }
    m_cards = next;
    for (const QList<DeviceCard *> &left : std::as_const(old))
        unused += left;
    qDeleteAll(unused);
    // Keep the layout in fleet order; reinserting moves nothing that stays put.
    bool inOrder = m_cardLayout->count() == m_cards.size();
    for (qsizetype i = 0; inOrder && i < m_cards.size(); ++i)
        inOrder = m_cardLayout->itemAt(int(i))->widget() == m_cards[i];
    if (!inOrder) {
        while (QLayoutItem *item = m_cardLayout->takeAt(0))
            delete item;
        for (DeviceCard *c : std::as_const(m_cards))
            m_cardLayout->addWidget(c, 0, Qt::AlignVCenter);
    }
    setVisible(!m_cards.isEmpty());
    fitHeight();
    // The cards in their places now, so that only those near the view show.
    m_cardLayout->activate();
    updateOnScreen();
    // Cards that moved in the row are placed by the layout on its next pass.
    QTimer::singleShot(0, this, &DeviceRow::updateOnScreen);
    if (m_cards.size() < m_devices.size())
        m_more->start();
    else
        m_more->stop();
}

DeviceCard *DeviceRow::makeCard(const DeviceInfo &d) {
    auto *c = new DeviceCard(d, m_farm, m_registry, m_strip);
    ++m_cardChanges;
    // Hidden until it comes near the row's view (updateOnScreen), in its
    // place in the row all along.
    QSizePolicy keep = c->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    c->setSizePolicy(keep);
    c->hide();
    const QString key = d.key;
    connect(c, &DeviceCard::clicked, this, [this, key] { Q_EMIT cardClicked(key); });
    connect(c, &DeviceCard::menuRequested, this, [this, key](const QPoint &at) { Q_EMIT cardMenuRequested(key, at); });
    // A card's first frame can bring another shape than the default.
    connect(c, &DeviceCard::heightChanged, this, &DeviceRow::fitHeight);
    c->setAccessibleDescription(QStringLiteral("Pop out phone window; right-click for actions or detail sheet"));
    return c;
}

void DeviceRow::fitHeight() {
    int tallest = 0;
    for (DeviceCard *c : std::as_const(m_cards))
        tallest = std::max(tallest, c->sizeHint().height());
    const int bar = m_scroll->horizontalScrollBar()->sizeHint().height();
    m_scroll->setFixedHeight(tallest + 24 + bar);
}

void DeviceRow::updateOnScreen() {
    QWidget *viewport = m_scroll->viewport();
    QRect near = unclipped(viewport);
    if (!near.isEmpty()) {
        // Plus one card either way, so a short scroll finds the next screen
        // already shown and streaming.
        const int stride = DeviceCard::width + spacing;
        near.adjust(-stride, 0, stride, 0);
    }
    for (DeviceCard *c : std::as_const(m_cards)) {
        // Where the layout placed the card, shown or not.
        const QRect inViewport(c->mapTo(viewport, QPoint(0, 0)), c->size());
        const bool isNear = !near.isEmpty() && near.intersects(inViewport);
        // Showing a card shows its thirty-odd widgets: a fleet page that
        // showed every card of hundreds froze each time it came back. Only
        // the cards near the view show; out of view (the row or the page
        // hidden) they stay as they were.
        if (!near.isEmpty() && c->isHidden() == isNear)
            c->setVisible(isNear);
        c->setOnScreen(isNear);
    }
}

bool DeviceRow::eventFilter(QObject *watched, QEvent *event) {
    // The strip grows and shrinks as cards come and go; the layout places
    // them only then.
    if ((watched == m_scroll->viewport() || watched == m_strip) &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        updateOnScreen();
    return QWidget::eventFilter(watched, event);
}

void DeviceRow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    updateOnScreen();
}

void DeviceRow::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        for (DeviceCard *c : std::as_const(m_cards))
            c->setOnScreen(false);
}

} // namespace tovrel

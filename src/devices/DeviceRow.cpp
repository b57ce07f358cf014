#include "devices/DeviceRow.h"

#include "design/Hairline.h"
#include "design/SectionLabel.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "design/WindowedList.h"
#include "devices/CardShadow.h"
#include "devices/DeviceCard.h"
#include "devices/DeviceCardFacts.h"
#include "devices/FleetModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>


namespace tovrel {

// The row's cards in a line, with their shadows painted beneath.
class DeviceRow::Strip : public WindowedList {
public:
    Strip() : WindowedList(Qt::Horizontal) {}

    QList<DeviceCard *> cards() const {
        QList<DeviceCard *> out;
        for (QWidget *w : madeRows())
            out.append(static_cast<DeviceCard *>(w));
        return out;
    }

protected:
    void paintEvent(QPaintEvent *event) override {
        QPainter p(this);
        p.fillRect(event->rect(), Theme::bgBase);
        for (QWidget *w : madeRows()) {
            // Most repaints are one card's stream: skip the others cheaply.
            // A hidden card is far from the view, and so is its shadow.
            if (w->isHidden() || !w->geometry().adjusted(-40, -40, 40, 40).intersects(event->rect()))
                continue;
            const DeviceCardFacts::Shadow s = DeviceCardFacts::shadow(static_cast<DeviceCard *>(w)->device());
            CardShadow::paint(p, QPointF(w->geometry().topLeft()) + s.offset, w->size(), s);
        }
    }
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

    m_strip = new Strip;
    m_strip->setContentsMargins(20, 12, 20, 12);
    m_strip->setSpacing(spacing);
    m_strip->setMostMadePerTurn(cardsPerTurn);
    m_strip->setMakesAll(true);
    // One card either way, so a short scroll finds the next screen already
    // shown and streaming.
    m_strip->setAhead(DeviceCard::width + spacing);
    WindowedList::Ops ops;
    // A card scrolled out of its row is still "visible" to Qt: it holds its
    // stream only while near the view.
    ops.nearChanged = [](QWidget *card, bool near) { static_cast<DeviceCard *>(card)->setOnScreen(near); };
    m_strip->setOps(ops);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidget(m_strip);
    QPalette pal = m_scroll->viewport()->palette();
    pal.setColor(QPalette::Window, Theme::bgBase);
    m_scroll->viewport()->setPalette(pal);
    // A card made or changed may bring another shape than the others.
    connect(m_strip, &WindowedList::rowsMade, this, &DeviceRow::fitHeight);
    column->addWidget(m_scroll);
    hide();
}

QList<DeviceCard *> DeviceRow::cards() const { return m_strip->cards(); }

int DeviceRow::pendingCards() const { return m_strip->unmade(); }

DeviceCard *DeviceRow::card(const QString &key) const {
    for (DeviceCard *c : m_strip->cards())
        if (c->device().key == key)
            return c;
    return nullptr;
}

QString DeviceRow::countText() const { return m_count->text(); }

void DeviceRow::setDevices(const QList<DeviceInfo> &devices) {
    m_count->setText(FleetModel::sectionCount(devices.size()));
    QList<ListRow> rows;
    rows.reserve(devices.size());
    for (const DeviceInfo &d : devices)
        rows.append(ListRow::of<DeviceInfo>(
            d.key, d, [this](const DeviceInfo &device) -> QWidget * { return makeCard(device); },
            [this](QWidget *card, const DeviceInfo &was, const DeviceInfo &now) {
                // A phone that turned into an iPad (or back) needs another
                // preview box.
                if (DeviceCardFacts::defaultAspect(was) != DeviceCardFacts::defaultAspect(now))
                    return false;
                m_cardChanges += static_cast<DeviceCard *>(card)->setDevice(now) ? 1 : 0;
                return true;
            }));
    m_strip->setRows(rows);
    setVisible(!devices.isEmpty());
    fitHeight();
}

DeviceCard *DeviceRow::makeCard(const DeviceInfo &d) {
    auto *c = new DeviceCard(d, m_farm, m_registry);
    ++m_cardChanges;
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
    for (DeviceCard *c : m_strip->cards())
        tallest = std::max(tallest, c->sizeHint().height());
    const int bar = m_scroll->horizontalScrollBar()->sizeHint().height();
    m_scroll->setFixedHeight(tallest + 24 + bar);
}

} // namespace tovrel

#pragma once

#include "farm/DeviceInfo.h"

#include <QHash>
#include <QList>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QTimer;

namespace tovrel {

class DeviceCard;
class FarmClient;
class MJPEGStreamRegistry;

// One section of the fleet page: a header (title, count, rule) over a
// horizontally scrolling row of phone cards. Cards are kept by device key:
// a new fleet updates only the cards whose phone changed. Hidden entirely
// while its list is empty.
//
// A card is some thirty widgets: a farm of hundreds of phones made in one go
// froze the window for a fifth of a second as the application started, and
// showed again each time the page came back. At most `cardsPerTurn` cards
// are made in one turn of the event loop, in fleet order (those in view at
// the row's start first), the rest over the turns that follow; and only the
// cards near the row's view show (see updateOnScreen).
class DeviceRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int spacing = 14;
    // More than a wide window shows, plus the one either side that streams
    // ahead of a scroll.
    static constexpr int cardsPerTurn = 8;

    DeviceRow(const QString &title, FarmClient &farm, MJPEGStreamRegistry &registry, QWidget *parent = nullptr);

    void setDevices(const QList<DeviceInfo> &devices);
    // The cards made so far, in fleet order; every phone of the list has one
    // once no cards are pending.
    QList<DeviceCard *> cards() const { return m_cards; }
    int pendingCards() const { return int(m_devices.size() - m_cards.size()); }
    DeviceCard *card(const QString &key) const;
    QString title() const { return m_title; }
    QString countText() const;
    QScrollArea *scrollArea() const { return m_scroll; }
    // How many cards were made or changed so far (a steady fleet adds none).
    int cardChanges() const { return m_cardChanges; }

    // Shows the cards that meet the row's visible part, plus one card on
    // either side, and gives them the stream; hides the others and takes it
    // from them. The page calls it whenever its own scrolling moves the row.
    void updateOnScreen();

Q_SIGNALS:
    void cardClicked(const QString &key);
    void cardMenuRequested(const QString &key, const QPoint &globalPos);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    class Strip;
    // Lays the row out for m_devices: keeps the cards it has by key, makes
    // at most cardsPerTurn more and asks for another turn while some are
    // still to be made.
    void placeCards();
    DeviceCard *makeCard(const DeviceInfo &device);
    // As tall as the tallest card; no vertical scrolling inside the row.
    void fitHeight();

    QString m_title;
    FarmClient &m_farm;
    MJPEGStreamRegistry &m_registry;
    QLabel *m_count;
    QScrollArea *m_scroll;
    Strip *m_strip;
    QHBoxLayout *m_cardLayout;
    QList<DeviceInfo> m_devices;
    QList<DeviceCard *> m_cards;
    QTimer *m_more;
    int m_cardChanges = 0;
};

} // namespace tovrel

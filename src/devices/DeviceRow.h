#pragma once

#include "farm/DeviceInfo.h"

#include <QList>
#include <QWidget>

class QLabel;
class QScrollArea;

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
// showed again each time the page came back. The row is a WindowedList: at
// most `cardsPerTurn` cards are made in one turn of the event loop, those in
// view first, the rest in fleet order over the turns that follow; and only
// the cards near the row's view show and hold their stream.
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
    QList<DeviceCard *> cards() const;
    int pendingCards() const;
    DeviceCard *card(const QString &key) const;
    QString title() const { return m_title; }
    QString countText() const;
    QScrollArea *scrollArea() const { return m_scroll; }
    // How many cards were made or changed so far (a steady fleet adds none).
    int cardChanges() const { return m_cardChanges; }

Q_SIGNALS:
    void cardClicked(const QString &key);
    void cardMenuRequested(const QString &key, const QPoint &globalPos);

private:
    class Strip;
    DeviceCard *makeCard(const DeviceInfo &device);
    // As tall as the tallest card; no vertical scrolling inside the row.
    void fitHeight();

    QString m_title;
    FarmClient &m_farm;
    MJPEGStreamRegistry &m_registry;
    QLabel *m_count;
    QScrollArea *m_scroll;
    Strip *m_strip;
    int m_cardChanges = 0;
};

} // namespace tovrel

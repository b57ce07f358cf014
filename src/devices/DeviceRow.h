#pragma once

#include "farm/DeviceInfo.h"

#include <QHash>
#include <QList>
#include <QWidget>

class QHBoxLayout;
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
class DeviceRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int spacing = 14;

    DeviceRow(const QString &title, FarmClient &farm, MJPEGStreamRegistry &registry, QWidget *parent = nullptr);

    void setDevices(const QList<DeviceInfo> &devices);
    QList<DeviceCard *> cards() const { return m_cards; }
    DeviceCard *card(const QString &key) const;
    QString title() const { return m_title; }
    QString countText() const;
    QScrollArea *scrollArea() const { return m_scroll; }
    // How many cards were made or changed so far (a steady fleet adds none).
    int cardChanges() const { return m_cardChanges; }

    // Gives the stream to the cards that meet the row's visible part, plus
    // one card on either side, and takes it from all others. The page calls
    // it whenever its own scrolling moves the row.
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
    // As tall as the tallest card; no vertical scrolling inside the row.
    void fitHeight();

    QString m_title;
    FarmClient &m_farm;
    MJPEGStreamRegistry &m_registry;
    QLabel *m_count;
    QScrollArea *m_scroll;
    Strip *m_strip;
    QHBoxLayout *m_cardLayout;
    QList<DeviceCard *> m_cards;
    int m_cardChanges = 0;
};

} // namespace tovrel

/*
 * Tallies paint events as an event filter, adding each widget's repainted area both to its class's
 * entry and to the grand total.
 */
#pragma once

#include <QEvent>
#include <QHash>
#include <QObject>
#include <QPaintEvent>
#include <QRect>
#include <QString>

// Every paint event in the process: how many, how many pixels, by whom.
class PaintCounter : public QObject {
public:
    struct Tally {
        qint64 events = 0;
        qint64 pixels = 0;
    };
    QHash<QString, Tally> byClass;
    Tally total;

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            qint64 area = 0;
            // The region's rectangles never overlap, so their areas add up exactly: two 10 x 10
            // corners count 200 pixels, not their bounding box.
            for (const QRect &r : static_cast<QPaintEvent *>(event)->region())
                area += qint64(r.width()) * r.height();
            Tally &t = byClass[QString::fromLatin1(watched->metaObject()->className())];
            ++t.events;
            t.pixels += area;
            ++total.events;
            total.pixels += area;
        }
        // False passes the event on, so the widget still paints.
        return false;
    }
};

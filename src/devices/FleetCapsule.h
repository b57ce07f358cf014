#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QMargins>
#include <QWidget>

class QPainter;

namespace tovrel {

// A small capsule of an optional symbol and a line of plain text: the card's
// state chip, index number and roam badge, the enrolment sheet's connection
// word. Paints itself; nothing in it takes the pointer.
class FleetCapsule : public QWidget {
    Q_OBJECT
    // Read by layout checks: whether the text ends in "…" now.
    Q_PROPERTY(bool elided READ isElided)
public:
    struct Look {
        QFont font;
        QColor foreground;
        QColor fill;
        QColor border; // transparent: none
        QMargins padding;
        qreal symbolSize = 10;
        int spacing = 6;
    };

    FleetCapsule(const QString &symbol, const QString &text, Look look, QWidget *parent = nullptr);

    void set(const QString &symbol, const QString &text, const QColor &foreground);
    void setLook(Look look);
    QString symbol() const { return m_symbol; }
    QString text() const { return m_text; }
    // The text as drawn at the capsule's width: whole, or cut with "…".
    QString shownText() const;
    bool isElided() const { return shownText() != m_text; }
    const Look &look() const { return m_look; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal textLeft() const;
    void draw(QPainter &p) const;

    QString m_symbol;
    QString m_text;
    Look m_look;
    // The capsule as last drawn: it lies over live screens, whose every
    // frame paints it again.
    QImage m_drawn;
};

} // namespace tovrel

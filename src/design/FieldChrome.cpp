/*
 * Draws a rounded fill and edge behind a text field by filtering the field's paint events. apply()
 * clears the field's own frame and background, sets its colours and insets, then attaches a
 * FieldChrome as the field's child, so it lives as long as the field. From then on the filter
 * paints the frame before the field draws its text over it, and asks for a repaint when focus or
 * the enabled state changes.
 */
#include "design/FieldChrome.h"

#include "design/Theme.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextEdit>

namespace tovrel {

namespace {

constexpr int kInsetH = 12;
constexpr int kInsetV = 9;
constexpr qreal kRadius = 10;

// QLineEdit keeps a margin of its own (2 across, 1 down) inside the text margins.
constexpr int kLineEditOwnH = 2;
constexpr int kLineEditOwnV = 1;

// The scrolling editors only take an inset through their protected viewport
// margins.
struct ScrollAreaAccess : QAbstractScrollArea {
    using QAbstractScrollArea::setViewportMargins;
};

void insetViewport(QAbstractScrollArea *area, int h, int v)
{
    // The function is a member of QAbstractScrollArea, so its pointer, even named through the
    // derived struct, has the base's type and can be called on any scroll area without casting the
    // object.
    void (QAbstractScrollArea::*setMargins)(int, int, int, int) = &ScrollAreaAccess::setViewportMargins;
    (area->*setMargins)(h, v, h, v);
}

} // namespace

FieldChrome::FieldChrome(QWidget *field) : QObject(field), m_field(field)
{
    field->installEventFilter(this);
}

FieldChrome *FieldChrome::apply(QWidget *field)
{
    if (!field)
        return nullptr;
    // A field that already has its chrome gets it back unchanged: a second filter would paint the
    // frame twice.
    if (auto *existing = field->findChild<FieldChrome *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;

    QPalette pal = field->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    // A colour set without a group goes to every group, so the disabled colours must be set after
    // these.
    pal.setColor(QPalette::Text, Theme::textPrimary);
    pal.setColor(QPalette::PlaceholderText, Theme::textSecondary);
    // The disabled field is the whole field at half opacity, text included.
    pal.setColor(QPalette::Disabled, QPalette::Text, Theme::faded(Theme::textPrimary, 0.5));
    pal.setColor(QPalette::Disabled, QPalette::PlaceholderText, Theme::faded(Theme::textSecondary, 0.5));
    field->setPalette(pal);
    field->setAttribute(Qt::WA_MacShowFocusRect, false);

    if (auto *line = qobject_cast<QLineEdit *>(field)) {
        line->setFrame(false);
        // The line edit adds its own margin to these: 12 - 2 = 10 across and 9 - 1 = 8 down give
        // the full inset.
        line->setTextMargins(kInsetH - kLineEditOwnH, kInsetV - kLineEditOwnV, kInsetH - kLineEditOwnH,
                             kInsetV - kLineEditOwnV);
    } else if (auto *area = qobject_cast<QAbstractScrollArea *>(field)) {
        area->setFrameShape(QFrame::NoFrame);
        int documentMargin = 0;
        if (auto *plain = qobject_cast<QPlainTextEdit *>(area))
            documentMargin = int(plain->document()->documentMargin());
        else if (auto *rich = qobject_cast<QTextEdit *>(area))
            documentMargin = int(rich->document()->documentMargin());
        // A document margin of 4 leaves 8 across and 5 down for the viewport; one larger than the
        // inset leaves 0.
        insetViewport(area, qMax(0, kInsetH - documentMargin), qMax(0, kInsetV - documentMargin));
        area->viewport()->setAutoFillBackground(false);
    }
    field->setAutoFillBackground(false);
    return new FieldChrome(field);
}

bool FieldChrome::isFocused() const
{
    return m_field->hasFocus();
}

bool FieldChrome::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_field)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::EnabledChange:
        m_field->update();
        break;
    case QEvent::Paint: {
        QPainter p(m_field);
        p.setRenderHint(QPainter::Antialiasing);
        // Fades only the fill and edge; the field paints its text itself, faded through its
        // disabled palette.
        if (!m_field->isEnabled())
            p.setOpacity(0.5);
        const QRectF r = QRectF(m_field->rect());
        QPainterPath shape;
        shape.addRoundedRect(r, kRadius, kRadius);
        p.fillPath(shape, Theme::ink);
        const bool focused = isFocused();
        const qreal width = focused ? 1.5 : 1.0;
        const qreal half = width / 2;
        p.setPen(QPen(focused ? Theme::signal : Theme::fieldEdge, width));
        p.setBrush(Qt::NoBrush);
        // A pen straddles its path, so the edge is drawn half its width further in: 0.75 with
        // radius 9.25 while focused.
        p.drawRoundedRect(r.adjusted(half, half, -half, -half), kRadius - half, kRadius - half);
        break;
    }
    default:
        break;
    }
    // Returns false, so the field still handles the event and paints its text.
    return QObject::eventFilter(watched, event);
}

} // namespace tovrel

/*
 * Builds a row of three captioned figures with hairlines between them and refreshes it through
 * set(). The constructor ends by calling set() with zeros and unreachable, so the widget starts
 * out faded, at 00. One set() writes texts, colours, opacity and accessible name together, which
 * keeps them in step. The text functions depend on their arguments alone, and the getters read
 * back what the widgets hold.
 */
#include "app/FleetReadout.h"

#include "design/Hairline.h"
#include "design/Surface.h"
#include "design/Theme.h"
#include "app/WidgetColors.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tovrel {

FleetReadout::FleetReadout(QWidget *parent) : QWidget(parent) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 12, 0, 12);
    row->setSpacing(0);
    const char *labels[3] = {"ready", "busy", "down"};
    for (int i = 0; i < 3; ++i) {
        // No divider before the first figure: three figures, two dividers.
        if (i > 0) {
            auto *divider = new Hairline(true, this);
            divider->setFixedHeight(34);
            row->addWidget(divider, 0, Qt::AlignVCenter);
        }
        auto *figure = new QWidget(this);
        auto *col = new QVBoxLayout(figure);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(4);
        m_values[i] = new QLabel(figure);
        m_values[i]->setFont(Theme::doto(26));
        m_values[i]->setAlignment(Qt::AlignHCenter);
        auto *caption = new QLabel(QString::fromLatin1(labels[i]).toUpper(), figure);
        QFont f = Theme::mono(9, QFont::Medium);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 1);
        caption->setFont(f);
        caption->setAlignment(Qt::AlignHCenter);
        WidgetColors::setText(caption, Theme::ash);
        col->addWidget(m_values[i]);
        col->addWidget(caption);
        row->addWidget(figure, 1);
    }
    Surface::apply(this, Theme::ink, 10, Theme::line);
    // Must exist before the set() below, which writes its opacity. As the widget's own effect it
    // fades everything inside, captions and dividers included.
    m_fade = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(m_fade);
    set(0, 0, 0, Freshness::unreachable);
}

void FleetReadout::set(int ready, int busy, int down, Freshness freshness) {
    const int values[3] = {ready, busy, down};
    // The third figure is ash at 0 and turns to the danger ink from 1 on; the other two keep their
    // colour at any count.
    const QColor colors[3] = {Theme::phosphor, Theme::signal, down >= 1 ? Theme::dangerInk : Theme::ash};
    for (int i = 0; i < 3; ++i) {
        m_values[i]->setText(figureText(values[i]));
        WidgetColors::setText(m_values[i], colors[i]);
    }
    // lastKnown and unreachable look the same, both at 0.45; only the accessible name tells them
    // apart.
    m_fade->setOpacity(freshness == Freshness::current ? 1.0 : 0.45);
    setAccessibleName(accessibleText(ready, busy, down, freshness));
}

QString FleetReadout::figureText(int value) {
    return QString::asprintf("%02d", value);
}

QString FleetReadout::accessibleText(int ready, int busy, int down, Freshness freshness) {
    const QString counts = QString::number(ready) + QStringLiteral(" ready, ") + QString::number(busy) +
                           QStringLiteral(" busy, ") + QString::number(down) + QStringLiteral(" quarantined");
    // Only current leaves the switch for the plain wording. Counts of 3, 1 and 0 held as lastKnown
    // read "Fleet: last known 3 ready, 1 busy, 0 quarantined".
    switch (freshness) {
    case Freshness::current:
        break;
    case Freshness::lastKnown:
        return QStringLiteral("Fleet: last known ") + counts;
    case Freshness::unreachable:
        return QStringLiteral("Fleet: farm unreachable, last known ") + counts;
    }
    return QStringLiteral("Fleet: ") + counts;
}

// The index must be 0, 1 or 2: it goes straight into the array.
QString FleetReadout::figure(int index) const {
    return m_values[index]->text();
}

QColor FleetReadout::figureColor(int index) const {
    return m_values[index]->palette().color(QPalette::WindowText);
}

qreal FleetReadout::opacity() const {
    return m_fade->opacity();
}

} // namespace tovrel

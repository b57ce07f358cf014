#include "farmviews/EmptyDevicesView.h"

#include "design/ButtonStyles.h"
#include "design/IconTile.h"
#include "design/Icons.h"
#include "design/Theme.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovrel {

EmptyDevicesView::EmptyDevicesView(std::function<void()> onAdd, QWidget *parent)
    : QWidget(parent), m_add(new QPushButton(QStringLiteral("Add device"), this)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(48, 44, 48, 44);
    column->setSpacing(10);
    column->setAlignment(Qt::AlignCenter);
    auto *tile = new IconTile(QStringLiteral(SYM("iphone.gen3.radiowaves.left.and.right")), 52, Theme::ash, this);
    column->addWidget(tile, 0, Qt::AlignHCenter);
    column->addSpacing(8);

    auto *title = new QLabel(QStringLiteral("No devices enrolled"), this);
    QFont titleFont = Theme::sans(18, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    title->setFont(titleFont);
    QPalette tp = title->palette();
    tp.setColor(QPalette::WindowText, Theme::textPrimary);
    title->setPalette(tp);
    column->addWidget(title, 0, Qt::AlignHCenter);

    auto *body = new QLabel(this);
    body->setTextFormat(Qt::RichText);
    body->setAlignment(Qt::AlignHCenter);
    body->setFont(Theme::sans(12));
    body->setText(QStringLiteral("<div style=\"line-height:130%\">Plug a phone in over USB and enroll it \u2014 "
                                 "everything happens in this app.<br>For iPhones, Add device \u2192 WDA Setup does "
                                 "the one-time build and signing.</div>"));
    QPalette bp = body->palette();
    bp.setColor(QPalette::WindowText, Theme::textSecondary);
    body->setPalette(bp);
    column->addWidget(body, 0, Qt::AlignHCenter);

    column->addSpacing(10);
    m_add->setIcon(Icons::icon(QStringLiteral(SYM("plus")), Theme::ink));
    Theme::signalButtonStyle(m_add, false);
    column->addWidget(m_add, 0, Qt::AlignHCenter);
    connect(m_add, &QPushButton::clicked, this, [onAdd = std::move(onAdd)] {
        if (onAdd)
            onAdd();
    });
}

void EmptyDevicesView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(Theme::line, 1.5);
    pen.setDashPattern({6.0 / 1.5, 5.0 / 1.5});
    p.setPen(pen);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 20, 20);
}

} // namespace tovrel

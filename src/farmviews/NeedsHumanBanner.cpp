#include "farmviews/NeedsHumanBanner.h"

#include "core/ShownText.h"
#include "design/Icons.h"
#include "design/Theme.h"
#include "farm/PhoneName.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tovrel {

QString NeedsHumanBanner::heading(qsizetype count) {
    if (count == 1)
        return QStringLiteral("1 device needs a manual step");
    return QString::number(count) + QStringLiteral(" devices need a manual step");
}

QString NeedsHumanBanner::line(const DeviceInfo &device) {
    const QString why = device.medicMessage ? *device.medicMessage
                                            : device.medicRung.value_or(QStringLiteral("blocked"));
    // Two lines at most are shown: the farm's words on one line, cut.
    return ShownText::inSentence(PhoneName::shown(device)) + QStringLiteral(" \u2014 ") + ShownText::oneLine(why);
}

NeedsHumanBanner::NeedsHumanBanner(const QList<DeviceInfo> &devices, QWidget *parent) : DangerNotice(nullptr, parent) {
    m_heading = heading(devices.size());
    for (const DeviceInfo &d : devices)
        m_lines << line(d);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *icon = new QLabel(this);
    icon->setPixmap(Icons::pixmap(QStringLiteral(SYM("stethoscope")), Theme::quarantined, 14, devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    auto *head = new QLabel(m_heading, this);
    head->setFont(Theme::sans(12, QFont::DemiBold));
    QPalette pal = head->palette();
    pal.setColor(QPalette::WindowText, Theme::dangerInk);
    head->setPalette(pal);
    column->addWidget(head);
    for (const QString &text : std::as_const(m_lines)) {
        auto *l = new QLabel(text, this);
        l->setFont(Theme::sans(11));
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QPalette lp = l->palette();
        lp.setColor(QPalette::WindowText, Theme::textSecondary);
        l->setPalette(lp);
        // Two lines at most per phone.
        l->setMaximumHeight(QFontMetrics(l->font()).lineSpacing() * 2 + 2);
        column->addWidget(l);
    }
    row->addLayout(column, 1);
    setAccessibleName((QStringList{m_heading} + m_lines).join(QLatin1Char('\n')));
}

} // namespace tovrel

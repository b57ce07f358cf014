#include "farmviews/NeedsHumanBanner.h"

#include "core/ShownText.h"
#include "design/ClampedLabel.h"
#include "design/Icons.h"
#include "design/TextLabel.h"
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
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *icon = new QLabel(this);
    icon->setPixmap(Icons::pixmap(QStringLiteral(SYM("stethoscope")), Theme::quarantined, 14, devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);
    m_column = new QVBoxLayout;
    m_column->setSpacing(2);
    m_head = new QLabel(this);
    m_head->setFont(Theme::sans(12, QFont::DemiBold));
    QPalette pal = m_head->palette();
    pal.setColor(QPalette::WindowText, Theme::dangerInk);
    m_head->setPalette(pal);
    m_column->addWidget(m_head);
    row->addLayout(m_column, 1);
    setDevices(devices);
}

QList<QLabel *> NeedsHumanBanner::lineLabels() const {
    return {m_labels.cbegin(), m_labels.cend()};
}

void NeedsHumanBanner::setDevices(const QList<DeviceInfo> &devices) {
    m_heading = heading(devices.size());
    m_lines.clear();
    for (const DeviceInfo &d : devices)
        m_lines << line(d);
    m_head->setText(m_heading);
    for (qsizetype i = 0; i < m_labels.size() && i < m_lines.size(); ++i)
        m_labels[i]->setFullText(m_lines[i]);
    while (m_labels.size() > m_lines.size())
        delete m_labels.takeLast();
    while (m_labels.size() < m_lines.size()) {
        // Two lines at most per phone, and only as much of its line laid out
        // as they show: a name of thousands of emoji (each shaped decodes
        // its colour picture) held the fleet page for most of a second while
        // Qt laid the whole line out again at each height it was asked.
        auto *l = new ClampedLabel(QString(), 2, this);
        l->setFont(Theme::sans(11));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        TextLabel::setColor(l, Theme::textSecondary);
        l->setFullText(m_lines[m_labels.size()]);
        m_column->addWidget(l);
        m_labels.append(l);
        ++m_made;
    }
    setAccessibleName((QStringList{m_heading} + m_lines).join(QLatin1Char('\n')));
}

} // namespace tovrel

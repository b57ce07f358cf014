#pragma once

#include "design/DangerNotice.h"
#include "farm/DeviceInfo.h"

#include <QList>
#include <QStringList>

namespace tovrel {

// The phones the farm's automatic repair cannot help: a heading with their
// count and one selectable line per phone with the repair's own words.
class NeedsHumanBanner : public DangerNotice {
    Q_OBJECT
public:
    explicit NeedsHumanBanner(const QList<DeviceInfo> &devices, QWidget *parent = nullptr);

    static QString heading(qsizetype count);
    // "<name> — <message>", else the repair step, else "blocked".
    static QString line(const DeviceInfo &device);

    QString headingText() const { return m_heading; }
    QStringList lines() const { return m_lines; }

private:
    QString m_heading;
    QStringList m_lines;
};

} // namespace tovrel

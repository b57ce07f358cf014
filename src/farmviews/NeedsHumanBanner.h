#pragma once

#include "design/DangerNotice.h"
#include "farm/DeviceInfo.h"

#include <QList>
#include <QStringList>

class QLabel;
class QVBoxLayout;

namespace tovrel {

class ClampedLabel;

// The phones the farm's automatic repair cannot help: a heading with their
// count and one selectable line per phone with the repair's own words.
class NeedsHumanBanner : public DangerNotice {
    Q_OBJECT
public:
    explicit NeedsHumanBanner(const QList<DeviceInfo> &devices, QWidget *parent = nullptr);

    // Another list of phones: only the lines that differ change. A line is a
    // label of two wrapped lines, costly to make and lay out: a banner made
    // again at each poll that changed one of hundreds of blocked phones froze
    // the fleet page for a third of a second each time.
    void setDevices(const QList<DeviceInfo> &devices);

    static QString heading(qsizetype count);
    // "<name> — <message>", else the repair step, else "blocked".
    static QString line(const DeviceInfo &device);

    QString headingText() const { return m_heading; }
    QStringList lines() const { return m_lines; }
    // The lines' labels made so far, in order, and how many were ever made.
    QList<QLabel *> lineLabels() const;
    int linesMade() const { return m_made; }

private:
    QString m_heading;
    QStringList m_lines;
    QLabel *m_head;
    QVBoxLayout *m_column;
    QList<ClampedLabel *> m_labels;
    int m_made = 0;
};

} // namespace tovrel

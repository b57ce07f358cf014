#pragma once

#include "farm/DeviceInfo.h"

#include <QWidget>

namespace tovrel {

class MJPEGStreamRegistry;
class MJPEGView;
class StatusPill;

// One phone on the wall: its live screen, greyed while quarantined, with a
// name plate at the bottom left and a border in the signal colour while an
// agent drives it. One accessibility element.
class WallTile : public QWidget {
    Q_OBJECT
public:
    WallTile(const DeviceInfo &device, MJPEGStreamRegistry &registry, QWidget *parent = nullptr);

    void setDevice(const DeviceInfo &device);
    const DeviceInfo &device() const { return m_device; }
    MJPEGView *streamView() const { return m_stream; }
    StatusPill *pill() const { return m_pill; }
    bool isGrey() const;
    bool busyBorder() const { return m_device.status == QLatin1String("busy"); }
    // The tile's height for a width: the frame's aspect once known.
    int heightFor(int width) const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class Border;
    void place();

    DeviceInfo m_device;
    MJPEGView *m_stream;
    QWidget *m_plate;
    StatusPill *m_pill;
    Border *m_border;
};

} // namespace tovrel

#pragma once

#include "remote/RemoteRoute.h"

#include <QRectF>
#include <QWidget>

#include <memory>

namespace tovrel {

class PointerCatcher;
class RemotePhone;
class RemoteStream;
class Sleeper;
class SmallSpinner;

// The live screen of the one phone held on another Mac: the newest frame of
// the phone's stream, in a box of the frame's shape (an upright 6:13 box
// until the first frame), fitted into the space given without cropping.
// Clicks on the picture are taps and drags are straight 250 ms swipes
// between their two ends, as fractions of the phone's screen. Each canvas
// has its own stream, streaming while the canvas is on screen.
class RemoteCanvas : public QWidget {
    Q_OBJECT
public:
    RemoteCanvas(std::shared_ptr<RemotePhone> phone, RemoteRoute route, Sleeper &sleeper, QWidget *parent = nullptr);
    ~RemoteCanvas() override;

    const std::shared_ptr<RemotePhone> &phone() const { return m_phone; }
    RemoteStream &stream() const { return *m_stream; }
    // Width to height of the box: the frame's, or 6/13 without a frame.
    double aspect() const;
    // The box inside the canvas.
    QRectF box() const;
    PointerCatcher &catcher() const { return *m_catcher; }

    static constexpr double kDefaultAspect = 6.0 / 13.0;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void place();

    const std::shared_ptr<RemotePhone> m_phone;
    RemoteStream *m_stream;
    PointerCatcher *m_catcher;
    SmallSpinner *m_spinner;
};

} // namespace tovrel

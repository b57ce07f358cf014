#pragma once

#include "screens/StreamLease.h"

#include <QColor>
#include <QMetaObject>
#include <QWidget>

#include <optional>

namespace tovrel {

class MJPEGStream;
class MJPEGStreamRegistry;

// One phone's live screen: the newest frame of the shared stream of its
// port, boxed to the phone's aspect ratio, with a live dot while frames
// arrive and a placeholder while there is none. Holds the stream exactly
// while it is shown, and tells it the device-pixel size the frame is painted
// at, so frames arrive decoded at that size and are painted by a plain blit.
class MJPEGView : public QWidget {
    Q_OBJECT
public:
    // `defaultAspect` is width / height while no frame is known; without it
    // the view never boxes its content.
    MJPEGView(int port, bool isBusy, bool fill, std::optional<double> defaultAspect, QWidget *parent = nullptr);
    MJPEGView(MJPEGStreamRegistry &registry, int port, bool isBusy, bool fill,
              std::optional<double> defaultAspect, QWidget *parent = nullptr);
    ~MJPEGView() override;

    // Re-targets the view at another port; a shown view moves its claim.
    void setPort(int port);
    void setBusy(bool busy);
    // The colour that shows around a boxed frame. With one, the view paints
    // that surround itself, so a new frame repaints the view alone and
    // nothing beneath it.
    void setBackdrop(const QColor &colour);
    MJPEGStream *stream() const { return m_stream; }
    const StreamLease &lease() const { return m_lease; }

    // Width / height of the current frame; none without a usable frame.
    std::optional<double> frameAspect() const;
    // The rectangle the content is boxed to inside `bounds`.
    QRectF contentRect(const QRectF &bounds) const;
    // Where the placeholder's symbol and caption are drawn inside `bounds`;
    // empty while a frame is shown.
    QRectF placeholderRect(const QRectF &bounds) const;
    // The device-pixel size the frame is painted at (the one the stream is
    // told); empty while the view is hidden.
    QSize shownSize() const;
    // What the view says in place of a frame: "connecting…" for a busy
    // phone, "no stream" otherwise, whatever the stream brought or failed to
    // bring. Empty while a frame is shown.
    QString placeholderText() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void watch(MJPEGStream *stream);
    void frameChanged();
    // Where the frame is drawn: its box, covered or fitted at the frame's
    // (or the default) aspect.
    QRectF frameRect() const;
    void tellShownSize();
    // Where the current frame is blitted, in points; empty while it has to
    // be scaled to fit (or there is no frame).
    QRectF blitPlacement() const;

    MJPEGStreamRegistry &m_registry;
    MJPEGStream *m_stream;
    StreamLease m_lease;
    QMetaObject::Connection m_watch;
    bool m_busy;
    bool m_fill;
    std::optional<double> m_defaultAspect;
    std::optional<QColor> m_backdrop;
    QRectF m_lastBlit; // where the last paint put the frame
};

} // namespace tovrel

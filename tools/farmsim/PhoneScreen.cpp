/*
 * Draws a simulated phone's screen and encodes it as JPEG or PNG. render() paints background, text
 * lines and the last touch from the phone passed in, using fractions of the frame size so that any
 * resolution gets the same layout; streamFrame() takes such a picture and can alter its encoded
 * header. The functions share no changing state, so frames of different phones can be drawn on
 * several threads at once.
 */
#include "PhoneScreen.h"

#include <QBuffer>
#include <QDateTime>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace farmsim::PhoneScreen {

namespace {
QPointF at(const QSize &s, double x, double y) { return {x * s.width(), y * s.height()}; }

// A pixel coordinate of a touch as a client sent it: rounded when it is one
// a screen could have, written as it came otherwise (rounding a double
// beyond the integers is undefined).
QString pixel(double v) {
    // The range check comes first because qRound64() must not see a huge value; NaN fails the
    // comparison too and is written as text.
    return std::fabs(v) < 1e9 ? QString::number(qRound64(v)) : QString::number(v, 'g', 6);
}

// Describes a touch in the client's own units: the stored fractions are multiplied by the window
// size again, so 0.5 of a window 390 wide reads as 195.
QString touchText(const Touch &t, const QSize &window) {
    auto pt = [&](double x, double y) {
        return pixel(x * window.width()) + QLatin1Char(',') + pixel(y * window.height());
    };
    if (t.kind == QLatin1String("tap"))
        return QStringLiteral("tap ") + pt(t.x, t.y);
    if (t.kind == QLatin1String("swipe"))
        return QStringLiteral("swipe ") + pt(t.x, t.y) + QStringLiteral(" → ") + pt(t.x2, t.y2);
    if (t.kind == QLatin1String("pinch"))
        return QStringLiteral("pinch ×") + QString::number(t.scale, 'f', 2);
    if (t.kind == QLatin1String("keys"))
        return QStringLiteral("keys \"") + t.text + QLatin1Char('"');
    // Kinds without details, such as "home" or "back", show just their name.
    return t.kind;
}
} // namespace

QImage render(const SimPhone &phone, double epochSeconds, quint64 frameNo) {
    // A phone with no usable frame size still gets a picture, at 390 by 844.
    const QSize size = phone.frame.isValid() ? phone.frame : QSize(390, 844);
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, 0, size.height());
    bg.setColorAt(0, QColor(16, 20, 24));
    bg.setColorAt(1, QColor(28, 36, 48));
    p.fillRect(img.rect(), bg);

    const double w = size.width();
    const double h = size.height();
    // Whole milliseconds, shown in local time: 1.25 seconds becomes 1250, and the frame line
    // prints its last part as "250 ms".
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(qint64(epochSeconds * 1000));
    QFont font = p.font();
    // One centred line of text, its size and place in fractions of the screen height.
    auto line = [&](double y, double height, double size, const QColor &colour, const QString &text, bool bold = false) {
        // A stream only a few pixels high still gets a valid font.
        font.setPixelSize(std::max(1, int(h * size)));
        font.setBold(bold);
        p.setFont(font);
        p.setPen(colour);
        p.drawText(QRectF(0, h * y, w, h * height), Qt::AlignCenter, text);
    };
    line(0.01, 0.04, 0.022, QColor(220, 225, 230), now.toString(QStringLiteral("HH:mm")));
    line(0.18, 0.08, 0.045, QColor(220, 225, 230), phone.name, true);
    line(0.26, 0.04, 0.024, QColor(150, 160, 175), phone.model + QStringLiteral(" · ") + phone.status);
    line(0.36, 0.10, 0.07, QColor(240, 240, 240), now.toString(QStringLiteral("HH:mm:ss")));
    line(0.46, 0.04, 0.02, QColor(120, 130, 145),
         QStringLiteral("frame ") + QString::number(frameNo) + QStringLiteral(" · ") + now.toString(QStringLiteral("zzz"))
             + QStringLiteral(" ms"));
    if (phone.roam.active)
        line(0.50, 0.04, 0.02, QColor(120, 130, 145), QStringLiteral("GPS ") + phone.roam.mode + QStringLiteral(" · ") + phone.roam.label);

    if (!phone.touches.isEmpty()) {
        // Only the newest touch is drawn.
        const Touch &t = phone.touches.last();
        const double r = w * 0.06;
        // A negative coordinate means the touch has no place on the screen, so it gets no marker,
        // though its text line below is still drawn.
        if (t.x >= 0 && t.y >= 0) {
            QPointF end = at(size, t.x, t.y);
            if (t.kind == QLatin1String("swipe") && t.x2 >= 0) {
                p.setPen(QPen(kTouchColour, w * 0.02, Qt::SolidLine, Qt::RoundCap));
                p.drawLine(at(size, t.x, t.y), at(size, t.x2, t.y2));
                // The dot of a swipe sits where the finger left the screen, at the end of the
                // line.
                end = at(size, t.x2, t.y2);
            }
            p.setPen(QPen(Qt::white, 2));
            p.setBrush(kTouchColour);
            p.drawEllipse(end, r, r);
        }
        line(0.90, 0.05, 0.024, QColor(240, 200, 230), touchText(t, phone.window));
    }
    // The painter has to let go of the image before it is returned; copying an image still being
    // painted on costs a full copy.
    p.end();
    return img;
}

namespace {
// Encodes into memory. A negative quality leaves the writer's default in place. The result of
// write() is not reported; a caller sees a failure only in the bytes, and
// PhoneServers::frameReady() drops an empty result.
QByteArray encode(const QImage &image, const char *format, int quality) {
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    QImageWriter writer(&buf, format);
    if (quality >= 0)
        writer.setQuality(quality);
    writer.write(image);
    return out;
}
} // namespace

QByteArray jpeg(const QImage &image, int quality) { return encode(image, "jpeg", quality); }
QByteArray png(const QImage &image) { return encode(image, "png", -1); }

QByteArray streamFrame(const SimPhone &phone, const QImage &image) {
    QByteArray bytes = jpeg(image);
    if (!phone.refusedFrames)
        return bytes;
    // The frame header (SOF0: marker, length, precision, then height and
    // width, big-endian) says 65,000 by 65,000; the picture is unchanged.
    const qsizetype at = bytes.indexOf(QByteArrayLiteral("\xFF\xC0"));
    // The width ends at offset 8 from the marker, so nine bytes must be there. Without a baseline
    // marker the picture goes out as encoded.
    if (at < 0 || at + 9 > bytes.size())
        return bytes;
    // Marker (2 bytes), length (2) and precision (1) put the height at offset 5 and the width at
    // 7.
    for (const qsizetype field : {at + 5, at + 7}) {
        // 65,000 is 0xFDE8, so each field becomes FD E8, high byte first.
        bytes[field] = char(65000 >> 8);
        bytes[field + 1] = char(65000 & 0xFF);
    }
    return bytes;
}

} // namespace farmsim::PhoneScreen

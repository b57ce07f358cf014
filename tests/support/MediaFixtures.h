#pragma once

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace tovrel::test {

// Media files made with ffmpeg at test time, in a folder of their own that
// goes with the object: still JPEG and PNG frames of a given pixel size, and
// MP4 and QuickTime movies of a given length. Each is made once and then
// handed out again; an empty path means ffmpeg failed (see error()).
class MediaFixtures {
public:
    bool ok() const { return m_dir.isValid() && !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(); }
    QString error() const { return m_error; }
    QString folder() const { return m_dir.path(); }

    QString jpeg(int width, int height) {
        return make(QStringLiteral("%1x%2.jpg").arg(width).arg(height),
                    {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("color=c=0x4a7a5a:s=%1x%2").arg(width).arg(height), QStringLiteral("-frames:v"),
                     QStringLiteral("1"), QStringLiteral("-q:v"), QStringLiteral("8")});
    }

    QString png(int width, int height) {
        return make(QStringLiteral("%1x%2.png").arg(width).arg(height),
                    {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("color=c=gray:s=%1x%2").arg(width).arg(height), QStringLiteral("-frames:v"),
                     QStringLiteral("1")});
    }

    // Twenty frames a second, so lengths in twentieths are exact; "mp4" or
    // "mov". The movie header comes after the media data, as ffmpeg writes it.
    QString movie(double seconds, const QString &container) {
        return make(QStringLiteral("%1s.%2").arg(seconds).arg(container),
                    {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("testsrc=size=64x48:rate=20"), QStringLiteral("-t"), QString::number(seconds),
                     QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-f"), container});
    }

    // A file of the given bytes in the folder.
    QString write(const QString &name, const QByteArray &bytes) {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return {};
        return path;
    }

    static QByteArray read(const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The JPEG with its first frame header marked progressive (SOF2): the
    // size is declared the same way.
    static QByteArray progressive(QByteArray jpeg) {
        const qsizetype at = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
        if (at >= 0)
            jpeg[at + 1] = char(0xC2);
        return jpeg;
    }

    // The JPEG with an APP1 segment right after its start that carries
    // another, small JPEG (as an EXIF thumbnail does): a scan for the first
    // frame header in the bytes would find the thumbnail's.
    static QByteArray withThumbnail(const QByteArray &jpeg, const QByteArray &thumbnail) {
        const QByteArray payload = QByteArray("Exif\0\0", 6) + thumbnail;
        const int length = int(payload.size()) + 2;
        QByteArray segment("\xFF\xE1", 2);
        segment.append(char(length >> 8)).append(char(length & 0xFF)).append(payload);
        return jpeg.left(2) + segment + jpeg.mid(2);
    }

private:
    QString make(const QString &name, QStringList input) {
        if (m_made.contains(name))
            return m_made.value(name);
        const QString path = m_dir.filePath(name);
        QProcess ffmpeg;
        ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
        input.prepend(QStringLiteral("error"));
        input.prepend(QStringLiteral("-v"));
        input.prepend(QStringLiteral("-y"));
        input.append(path);
        ffmpeg.start(QStringLiteral("ffmpeg"), input);
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
            m_error = QString::fromUtf8(ffmpeg.readAll());
            return {};
        }
        m_made.insert(name, path);
        return path;
    }

    QTemporaryDir m_dir;
    QHash<QString, QString> m_made;
    QString m_error;
};

} // namespace tovrel::test

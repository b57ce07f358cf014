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
// make() builds several in one run of ffmpeg, which costs most in starting.
class MediaFixtures {
public:
    struct Spec {
        QString name;
        QStringList input;  // one lavfi source
        QStringList output; // limits and format
    };

    static Spec jpegSpec(int width, int height) {
        return {QStringLiteral("%1x%2.jpg").arg(width).arg(height),
                {QStringLiteral("color=c=0x4a7a5a:s=%1x%2").arg(width).arg(height)},
                {QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-q:v"), QStringLiteral("8")}};
    }
    static Spec pngSpec(int width, int height) {
        return {QStringLiteral("%1x%2.png").arg(width).arg(height),
                {QStringLiteral("color=c=gray:s=%1x%2").arg(width).arg(height)},
                {QStringLiteral("-frames:v"), QStringLiteral("1")}};
    }
    // Twenty frames a second, so lengths in twentieths are exact; "mp4" or
    // "mov". The movie header comes after the media data, as ffmpeg writes it.
    static Spec movieSpec(double seconds, const QString &container) {
        return {QStringLiteral("%1s.%2").arg(seconds).arg(container),
                {QStringLiteral("testsrc=size=64x48:rate=20")},
                {QStringLiteral("-t"), QString::number(seconds), QStringLiteral("-c:v"), QStringLiteral("mpeg4"),
                 QStringLiteral("-f"), container}};
    }

    bool ok() const { return m_dir.isValid() && !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(); }
    QString error() const { return m_error; }
    QString folder() const { return m_dir.path(); }

    QString jpeg(int width, int height) { return make({jpegSpec(width, height)}).value(0); }
    QString png(int width, int height) { return make({pngSpec(width, height)}).value(0); }
    QString movie(double seconds, const QString &container) { return make({movieSpec(seconds, container)}).value(0); }

    // The paths of the files, in order; those not made yet are made in one
    // run. Empty paths when that run failed.
    QStringList make(const QList<Spec> &specs) {
        QStringList args{QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error")};
        QStringList outputs;
        int inputs = 0;
        for (const Spec &spec : specs) {
            if (m_made.contains(spec.name))
                continue;
            args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i") << spec.input;
            outputs << QStringLiteral("-map") << QString::number(inputs++) << spec.output << m_dir.filePath(spec.name);
        }
        if (inputs > 0) {
            QProcess ffmpeg;
            ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
            ffmpeg.start(QStringLiteral("ffmpeg"), args + outputs);
            if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
                m_error = QString::fromUtf8(ffmpeg.readAll());
                return QStringList(specs.size(), QString());
            }
            for (const Spec &spec : specs)
                m_made.insert(spec.name, m_dir.filePath(spec.name));
        }
        QStringList paths;
        for (const Spec &spec : specs)
            paths.append(m_made.value(spec.name));
        return paths;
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
    QTemporaryDir m_dir;
    QHash<QString, QString> m_made;
    QString m_error;
};

} // namespace tovrel::test

#include "publishing/MediaFiles.h"

#include "publishing/MediaWorker.h"
#include "publishing/RegularFile.h"

#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

namespace tovrel {

namespace {

QCoro::Task<Result<QByteArray>> readOnWorker(QUrl url, qint64 bytes) {
    QFuture<Result<QByteArray>> future =
        QtConcurrent::run(&MediaWorker::pool(), [url, bytes] { return MediaFiles::readNow(url, bytes); });
    co_return co_await future;
}

} // namespace

MediaFiles MediaFiles::live() {
    return MediaFiles{&MediaRules::probe, &readOnWorker};
}

Result<QByteArray> MediaFiles::readNow(const QUrl &url, qint64 bytes) {
    const QString name = url.fileName();
    if (!url.isLocalFile() || bytes < 0)
        return Error(changedMessage);
    const RegularFile file(url.toLocalFile());
    if (file.state() == RegularFile::State::failed)
        return Error(QStringLiteral("The file ") + name + QStringLiteral(" could not be read: ") + file.errorText() +
                     QLatin1Char('.'));
    // What was checked is what goes: a file swapped for something else, or
    // grown or cut since its probe, is not sent.
    if (file.state() != RegularFile::State::open || file.size() != quint64(bytes))
        return Error(changedMessage);
    QByteArray data(qsizetype(bytes), Qt::Uninitialized);
    if (!file.read(0, data.size(), data.data()) || file.grewPastSize())
        return Error(changedMessage);
    return data;
}

} // namespace tovrel

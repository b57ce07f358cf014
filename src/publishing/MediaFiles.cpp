#include "publishing/MediaFiles.h"

#include "publishing/MediaWorker.h"

#include <QCryptographicHash>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

namespace tovrel {

namespace {

QCoro::Task<MediaFiles::Probed> probeOnWorker(QUrl url) {
    QFuture<MediaFiles::Probed> future = QtConcurrent::run(&MediaWorker::pool(), [url] { return MediaFiles::probeNow(url); });
    co_return co_await future;
}

QCoro::Task<Result<QByteArray>> readOnWorker(QUrl url, std::optional<MediaFiles::Stamp> stamp) {
    QFuture<Result<QByteArray>> future =
        QtConcurrent::run(&MediaWorker::pool(), [url, stamp] { return MediaFiles::readNow(url, stamp); });
    co_return co_await future;
}

} // namespace

MediaFiles MediaFiles::live() {
    return MediaFiles{&probeOnWorker, &readOnWorker};
}

MediaFiles::Probed MediaFiles::probeNow(const QUrl &url) {
    if (!url.isLocalFile())
        return {MediaRules::probeNow(url), std::nullopt};
    // One opening for both looks, so the facts and the stamp are of the same
    // file.
    const RegularFile file(url.toLocalFile());
    Probed probed{MediaRules::probeFile(file), std::nullopt};
    // Nothing larger than the largest post is ever sent: no need to read it
    // whole.
    if (file.state() != RegularFile::State::open || double(file.size()) > MediaRules::videoByteLimit)
        return probed;
    const std::optional<QByteArray> digest = file.digest();
    // A file written to while it was read has no one digest.
    if (digest && file.identityNow() == file.identity())
        probed.stamp = Stamp{file.identity(), *digest};
    return probed;
}

Result<QByteArray> MediaFiles::readNow(const QUrl &url, const std::optional<Stamp> &stamp) {
    const QString name = url.fileName();
    if (!url.isLocalFile() || !stamp)
        return Error(changedMessage);
    const RegularFile file(url.toLocalFile());
    if (file.state() == RegularFile::State::failed)
        return Error(QStringLiteral("The file ") + name + QStringLiteral(" could not be read: ") + file.errorText() +
                     QLatin1Char('.'));
    // What was checked is what goes: a file swapped for another (even of the
    // same size), written to, grown or cut since its probe is not sent.
    if (file.state() != RegularFile::State::open || file.identity() != stamp->identity)
        return Error(changedMessage);
    QByteArray data(qsizetype(file.size()), Qt::Uninitialized);
    if (!file.read(0, data.size(), data.data()) || file.grewPastSize() || file.identityNow() != stamp->identity)
        return Error(changedMessage);
    if (QCryptographicHash::hash(data, QCryptographicHash::Sha256) != stamp->sha256)
        return Error(changedMessage);
    return data;
}

} // namespace tovrel

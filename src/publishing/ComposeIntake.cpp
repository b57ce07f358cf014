// ComposeModel: a dropped file, checked against the kind's rules, uploaded for
// the picked phone and placed into the media rows.
#include "publishing/ComposeModel.h"

#include "publishing/PublishClient.h"

namespace tovrel {

namespace {

// The last component of the URL's path, as the operator knows the file.
QString lastComponent(const QUrl &url) {
    QString path = url.path();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path.section(QLatin1Char('/'), -1);
}

} // namespace

bool ComposeModel::drop(const QList<QUrl> &urls) {
    if (urls.isEmpty() || m_uploading || m_submitting)
        return false;
    accept(urls.first());
    return true;
}

void ComposeModel::accept(const QUrl &url) {
    m_uploading = true;
    const quint64 generation = ++m_dropGeneration;
    // The drop goes where the page pointed when it was dropped.
    const QString kind = m_kind;
    const std::optional<DeviceInfo> device = selectedDevice();
    const bool accountPicked = selectedPhoneAccount().has_value();
    notify();
    runDrop(weak_from_this().lock(), url, generation, kind, device, accountPicked);
}

void ComposeModel::cancelDrop() {
    ++m_dropGeneration;
    m_uploading = false;
    notify();
}

void ComposeModel::endDrop(quint64 generation) {
    // An older drop never ends a newer one.
    if (generation == m_dropGeneration)
        m_uploading = false;
    notify();
}

QCoro::Task<void> ComposeModel::runDrop(std::shared_ptr<ComposeModel> keep, QUrl url, quint64 generation, QString kind,
                                        std::optional<DeviceInfo> device, bool accountPicked) {
    QPointer<ComposeModel> self(this);
    auto current = [&] { return self && generation == m_dropGeneration; };

    QCoro::Task<MediaFiles::Probed> probing = m_files.probe(url);
    const MediaFiles::Probed probed = co_await probing;
    if (!current())
        co_return;
    const MediaRules::Meta &meta = probed.meta;
    CheckedFile record{QUuid::createUuid(), lastComponent(url), MediaRules::violations(meta, kind), {}, {}};
    m_checked = record;
    if (!record.violations.isEmpty()) {
        endDrop(generation);
        co_return;
    }
    if (!canWrite()) {
        record.failure = needsAPIBase;
        m_checked = record;
        endDrop(generation);
        co_return;
    }
    if (!device || !accountPicked) {
        record.failure = needsPhoneAndAccount;
        m_checked = record;
        endDrop(generation);
        co_return;
    }

    // Only now, with the rules passed and the phone known, is the whole file
    // read, and only while it is still the file the probe looked at.
    QCoro::Task<Result<QByteArray>> reading = m_files.read(url, probed.stamp);
    const Result<QByteArray> bytes = co_await reading;
    if (!current())
        co_return;
    QPointer<PublishClient> publish = m_publish;
    if (!bytes || !publish) {
        record.failure = bytes ? PublishAPIError::changed : bytes.message();
        m_checked = record;
        endDrop(generation);
        co_return;
    }

    const PublishClient::Context context = publish->context();
    QCoro::Task<Result<QString>> uploading =
        publish->uploadMedia(QStringLiteral("device"), device->key, kind, *bytes, meta.mime, context);
    const Result<QString> uploaded = co_await uploading;
    if (!self)
        co_return;
    if (!current()) {
        // Cancelled meanwhile: the page moved on, but the stored file is
        // still worth naming.
        if (uploaded) {
            m_discarded.append(lateUpload + *uploaded);
            notify();
        }
        co_return;
    }
    if (!uploaded) {
        record.failure = uploaded.message();
    } else {
        record.uploaded = *uploaded;
        record.failure = place(*uploaded, meta);
    }
    m_checked = record;
    endDrop(generation);
}

std::optional<QString> ComposeModel::place(const QString &reference, const MediaRules::Meta &meta) {
    for (MediaField &f : m_media) {
        if (!f.url.trimmed().isEmpty())
            continue;
        f.url = reference;
        f.uploaded = UploadedFile{reference, meta};
        notify();
        return std::nullopt;
    }
    if (m_kind == QLatin1String("carousel") && m_media.size() < carouselMax) {
        m_media.append(MediaField{QUuid::createUuid(), reference, UploadedFile{reference, meta}});
        notify();
        return std::nullopt;
    }
    return slotsFull + reference;
}

} // namespace tovrel

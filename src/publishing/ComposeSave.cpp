// ComposeModel: the post saved as a job, and submitted for approval when asked.
#include "publishing/ComposeModel.h"

#include "core/Json.h"
#include "publishing/PublishAPI.h"
#include "publishing/PublishClient.h"
#include "publishing/PublishReplies.h"

#include <QJsonArray>
#include <QJsonObject>

namespace tovrel {

// The message names the phone as the operator knows it, not by its key. submitDraft uses it for a
// 404 from the publishing service.
QString ComposeModel::unknownPhoneMessage(const QString &deviceName) {
    return QStringLiteral("The publishing service does not know the phone ") + deviceName +
           QStringLiteral(" (HTTP 404), so nothing was saved.");
}

void ComposeModel::save(bool thenSubmit) {
    if (!canSubmit())
        return;
    // The bound account list must belong to the phone now picked. Otherwise the job could pair
    // this phone's key with an account read from another one.
    if (!m_boundContext || m_boundContext->deviceKey != m_deviceKey) {
        m_error = phoneChanged;
        notify();
        return;
    }
    // The draft is a copy taken now, so edits made in the form while the request runs do not reach
    // it.
    const std::optional<ComposeDraft> draft = currentDraft();
    if (!draft) {
        m_error = pickBoth;
        notify();
        return;
    }
    // Set before anything waits: a second press finds the buttons off.
    m_submitting = true;
    m_error.reset();
    m_success.reset();
    notify();
    // The shared pointer rides along in the coroutine and keeps the model alive until the save
    // ends. For a model not owned by a shared pointer it is null, and runSave relies on its own
    // guard instead.
    runSave(weak_from_this().lock(), *draft, thenSubmit);
}

std::optional<ComposeModel::ComposeDraft> ComposeModel::currentDraft() const {
    const std::optional<DeviceInfo> device = selectedDevice();
    const std::optional<DeviceAccount> account = selectedPhoneAccount();
    if (!device || !account)
        return std::nullopt;
    ComposeDraft d;
    d.deviceKey = device->key;
    d.deviceName = device->name;
    d.platform = account->platform;
    d.username = account->username;
    d.kind = m_kind;
    d.mediaRefs = trimmedURLs();
    // An empty caption stays unset rather than becoming an empty string, so draftBody leaves the
    // field out.
    if (!m_caption.isEmpty())
        d.caption = m_caption;
    if (m_isScheduled)
        d.scheduledAt = m_scheduledAt;
    return d;
}

QByteArray ComposeModel::draftBody(const ComposeDraft &draft) {
    QJsonObject o{{QStringLiteral("device"), draft.deviceKey},
                  {QStringLiteral("platform"), draft.platform},
                  {QStringLiteral("username"), draft.username},
                  {QStringLiteral("kind"), draft.kind},
                  {QStringLiteral("mediaRefs"), QJsonArray::fromStringList(draft.mediaRefs)}};
    // The caption goes as typed, spaces and all; an empty one not at all.
    if (draft.caption && !draft.caption->isEmpty())
        o.insert(QStringLiteral("caption"), *draft.caption);
    if (draft.scheduledAt)
        o.insert(QStringLiteral("scheduledAt"), PublishAPI::milliseconds(*draft.scheduledAt));
    return json::compact(o);
}

QCoro::Task<Result<QString>> ComposeModel::submitDraft(ComposeDraft draft) {
    QPointer<PublishClient> publish = m_publish;
    if (!publish)
        co_return PublishAPIError::make(0, PublishAPIError::changed);
    // Body and context are fixed before the wait, so the request goes out with the settings in
    // force when it began.
    const QByteArray body = draftBody(draft);
    const PublishClient::Context context = publish->context();
    QCoro::Task<Result<PublishReplies::CreatedJob>> sending = publish->send<PublishReplies::CreatedJob>(
        QStringLiteral("api/jobs/device"), QByteArrayLiteral("POST"), {}, body, QStringLiteral("application/json"),
        context);
    const Result<PublishReplies::CreatedJob> created = co_await sending;
    if (!created) {
        const Error &e = created.error();
        // The domain is compared too, because a code of 404 in another domain would not mean an
        // unknown phone.
        if (e.domain == PublishAPIError::domain && e.code == 404)
            co_return PublishAPIError::make(404, unknownPhoneMessage(draft.deviceName));
        co_return e;
    }
    co_return created->id;
}

QCoro::Task<void> ComposeModel::runSave(std::shared_ptr<ComposeModel> keep, ComposeDraft draft, bool thenSubmit) {
    // After each wait this guard is checked before a member is touched, since the model may be
    // gone when `keep` is null.
    QPointer<ComposeModel> self(this);
    QCoro::Task<Result<QString>> creating = submitDraft(draft);
    const Result<QString> created = co_await creating;
    if (!self)
        co_return;
    if (!created) {
        // Nothing exists yet: the form stays for another try.
        m_error = created.message();
        m_submitting = false;
        notify();
        co_return;
    }
    if (!thenSubmit) {
        m_success = savedDraft;
        // reset() leaves the error and success texts alone, so the message set just before
        // survives it. It also notifies while saving is still marked; the notify below turns the
        // buttons back on.
        reset();
        m_submitting = false;
        notify();
        co_return;
    }
    QPointer<PublishClient> publish = m_publish;
    // Starts as a failure, so a client that vanished after the job was created ends in the branch
    // that reports the draft as saved but not submitted.
    Status sent = PublishAPIError::make(0, PublishAPIError::changed);
    if (publish) {
        QCoro::Task<Status> submitting = publish->decide(*created, QStringLiteral("submit"));
        sent = co_await submitting;
        if (!self)
            co_return;
    }
    if (sent) {
        m_success = submitted;
    } else {
        // The draft exists: clearing the form keeps the same post from being
        // created twice.
        m_error = QStringLiteral("The draft was saved, but submitting it failed: ") + sent.message() +
                  QStringLiteral(" It is on Tasks as a draft — submit it from there rather than composing it again.");
    }
    reset();
    m_submitting = false;
    notify();
}

// Phone, account, kind and the stored time stay for the next post. The new rows get new ids, and a
// carousel starts with two because it needs at least two media.
void ComposeModel::reset() {
    m_media = {MediaField::fresh()};
    if (m_kind == QLatin1String("carousel"))
        m_media.append(MediaField::fresh());
    m_caption.clear();
    m_isScheduled = false;
    m_checked.reset();
    notify();
}

} // namespace tovrel

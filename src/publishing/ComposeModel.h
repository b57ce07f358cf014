#pragma once

#include "core/Clock.h"
#include "core/Result.h"
#include "farm/DeviceAccount.h"
#include "farm/DeviceInfo.h"
#include "publishing/MediaFiles.h"
#include "publishing/MediaRules.h"
#include "publishing/PhoneContextFence.h"

#include <QList>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace tovrel {

class FarmClient;
class PublishClient;

// What the compose page knows and does, without widgets: the phone picked
// from the farm's fleet and the account recorded as signed in on it (read
// from the farm and kept only for that phone), the post (kind, media
// references, caption, time), the drop of a file that is checked and
// uploaded, and saving the post as a job, optionally submitted for approval.
//
// Everything runs on the main thread. A save or a drop runs to its end even
// when the page goes away: made through create(), the model stays alive
// until its last such task ended. The context read belongs to the page and
// is dropped by any later read.
class ComposeModel : public QObject, public std::enable_shared_from_this<ComposeModel> {
    Q_OBJECT
public:
    // `farm` may be null (no farm client: nothing to pick). The zone and
    // locale are the summary's.
    ComposeModel(FarmClient *farm, PublishClient &publish, const Clock &clock, MediaFiles files,
                 const QTimeZone &zone = QTimeZone::systemTimeZone(), const QLocale &locale = QLocale(),
                 QObject *parent = nullptr);
    ~ComposeModel() override;

    // A model that outlives its page while it saves or uploads; deleted on
    // the event loop once the last holder lets go.
    static std::shared_ptr<ComposeModel> create(FarmClient *farm, PublishClient &publish, const Clock &clock,
                                                MediaFiles files, const QTimeZone &zone = QTimeZone::systemTimeZone(),
                                                const QLocale &locale = QLocale());

    // ---- nested records ----

    struct ContextState {
        enum class Phase { idle, loading, loaded, failed };
        Phase phase = Phase::idle;
        QString message; // failed only
        bool operator==(const ContextState &) const = default;
        static ContextState failed(QString message) { return {Phase::failed, std::move(message)}; }
    };

    struct UploadedFile {
        QString path; // the reference as placed into the row
        MediaRules::Meta meta;
    };

    struct MediaField {
        QUuid id;
        QString url;
        std::optional<UploadedFile> uploaded;
        static MediaField fresh() { return MediaField{QUuid::createUuid(), {}, std::nullopt}; }
    };

    struct CheckedFile {
        QUuid id;
        QString name;
        QStringList violations;
        std::optional<QString> uploaded;
        std::optional<QString> failure;
        bool operator==(const CheckedFile &) const = default;
    };

    struct ComposeDraft {
        QString deviceKey;
        QString deviceName; // named in messages, never sent
        QString platform;
        QString username;
        QString kind;
        QStringList mediaRefs;
        std::optional<QString> caption;
        std::optional<double> scheduledAt; // seconds since 1970
        bool operator==(const ComposeDraft &) const = default;
    };

    // ---- phone and account ----

    const QString &deviceKey() const { return m_deviceKey; }
    // The phone picker: another key starts a context read; the same key
    // changes nothing.
    void setDeviceKey(const QString &key);
    const std::optional<PhoneContextFence::Bound> &boundContext() const { return m_boundContext; }
    const ContextState &contextState() const { return m_contextState; }
    int accountIndex() const { return m_accountIndex; }
    // The account picker.
    void setAccountIndex(int index);

    // The page came on screen: the read for the picked phone (none yet:
    // nothing to read).
    void appear();
    QCoro::Task<void> loadContext();

    std::optional<DeviceInfo> selectedDevice() const;
    QList<DeviceAccount> phoneAccounts() const;
    int offsetOf(const DeviceAccount &account) const;
    std::optional<DeviceAccount> selectedPhoneAccount() const;

    // What the phone section shows.
    // `unreadable`: the farm answered, but with a phone list this app
    // refuses, and no older list is held.
    enum class PhoneFace { picker, noPhones, farmDown, unreadable };
    PhoneFace phoneFace() const;
    struct PhoneRow {
        QString key;
        QString text;
        bool operator==(const PhoneRow &) const = default;
    };
    // "Choose a phone…" first, then the fleet in its order.
    QList<PhoneRow> phoneRows() const;
    static QString phoneRowText(const DeviceInfo &device);
    std::optional<QString> phoneCaption() const;

    // What the account section shows.
    QString accountHeader() const;
    QStringList accountRows() const;
    std::optional<QString> accountSentence() const;

    // First letter of each word upper case, the rest lower case; words are
    // separated by white space.
    static QString capitalized(const QString &text);

    // ---- the post ----

    static const QStringList &kinds();
    const QString &kind() const { return m_kind; }
    // The kind picker; a change trims or fills the media rows.
    void setKind(const QString &kind);

    const QList<MediaField> &media() const { return m_media; }
    void setMediaURL(const QUuid &row, const QString &url);
    bool canAddMedia() const;
    bool canRemoveMedia() const;
    void addMedia();
    void removeMedia(const QUuid &row);
    const QStringList &discarded() const { return m_discarded; }

    const QString &caption() const { return m_caption; }
    void setCaption(const QString &caption);
    // User-perceived characters.
    static int characterCount(const QString &text);
    QString captionCounter() const;
    bool captionTooLong() const;

    bool isScheduled() const { return m_isScheduled; }
    void setScheduled(bool scheduled);
    double scheduledAt() const { return m_scheduledAt; }
    void setScheduledAt(double epochSeconds);
    // At or before now.
    bool scheduledPassed() const;

    QStringList trimmedURLs() const;
    std::optional<QString> mediaProblem() const;
    // The rules over given rows: `phoneKey` is the picked phone's key while
    // that phone is in the farm's list.
    static QStringList trimmedURLs(const QList<MediaField> &media);
    static std::optional<QString> mediaProblem(const QString &kind, const QList<MediaField> &media,
                                               const std::optional<QString> &phoneKey);

    // Why the save buttons are off: the first condition that fails.
    enum class Block { none, cannotWrite, submitting, uploading, noPhone, noAccount, captionTooLong, mediaProblem, mediaCount };
    Block submitBlock() const;
    bool canSubmit() const { return submitBlock() == Block::none; }
    bool canWrite() const;

    QString summarySentence() const;
    // Weekday, hour and minute in the locale's own clock.
    static QString summaryTime(double epochSeconds, const QTimeZone &zone, const QLocale &locale);

    // ---- media intake ----

    bool uploading() const { return m_uploading; }
    quint64 dropGeneration() const { return m_dropGeneration; }
    const std::optional<CheckedFile> &checked() const { return m_checked; }
    // A drop of URLs: whether it was taken (only the first is checked).
    bool drop(const QList<QUrl> &urls);
    void accept(const QUrl &url);
    void cancelDrop();
    // Into the first free row, or a new carousel row; else the sentence.
    std::optional<QString> place(const QString &reference, const MediaRules::Meta &meta);

    // ---- save ----

    bool submitting() const { return m_submitting; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QString> &success() const { return m_success; }
    void save(bool thenSubmit);
    std::optional<ComposeDraft> currentDraft() const;
    QCoro::Task<Result<QString>> submitDraft(ComposeDraft draft);
    void reset();
    // The job-creation body.
    static QByteArray draftBody(const ComposeDraft &draft);
    static QString unknownPhoneMessage(const QString &deviceName);

    // ---- texts ----
    static inline const QString choosePhone = QStringLiteral("Choose a phone…");
    static inline const QString noPhonesText =
        QStringLiteral("No phones are enrolled yet. Enroll one under Devices, then pick it here.");
    static inline const QString farmDownText =
        QStringLiteral("The phone list comes from the farm on this Mac, and it isn't answering right now.");
    static inline const QString unreadableText =
        QStringLiteral("The farm answered, but its phone list could not be read, so no phone can be picked.");
    // The farm's reason, for the line under it.
    std::optional<QString> unreadableReason() const;
    static inline const QString farmDownHint = QStringLiteral(
        "Wait a moment or check Settings, then come back — Compose starts from the phone, so nothing else can be "
        "picked until the list is back.");
    static inline const QString idleText = QStringLiteral("Pick a phone first — the accounts below are the ones signed in on it.");
    static inline const QString loadingText = QStringLiteral("Reading what's signed in on this phone…");
    static inline const QString nothingSignedIn = QStringLiteral("Nothing is signed in on this phone yet.");
    static inline const QString nothingSignedInHint = QStringLiteral(
        "Record the signed-in account on this phone first — open the phone under Devices, then Agent context. Once "
        "it's recorded, pick this phone again.");
    static inline const QString readFailed = QStringLiteral("Couldn't read what's signed in on this phone.");
    static inline const QString farmRefused = QStringLiteral("The farm refused the request.");
    static inline const QString badReference = QStringLiteral("Media must be an https:// URL, or a path from dropping a file above.");
    static inline const QString foreignUpload = QStringLiteral(
        "Some uploaded media was uploaded for a different phone or a different post kind — clear those rows, then drop "
        "the file again.");
    static inline const QString carouselTooFew = QStringLiteral("A carousel needs at least 2 media.");
    static inline const QString captionHint = QStringLiteral("Optional — a media-only post is legitimate.");
    static inline const QString scheduleToggle = QStringLiteral("Publish at a specific time");
    static inline const QString passedHint = QStringLiteral("That time has passed, so this publishes as soon as it is approved.");
    static inline const QString unscheduledHint = QStringLiteral(
        "Unscheduled drafts sit at the top of the task list — approved, the agent posts them on the next tick.");
    static inline const QString notConfiguredText = QStringLiteral(
        "Writing is not configured: add the publishing API URL in Settings. Reading works without it, which is why the "
        "task list is full and this is not.");
    static inline const QString handOffNote = QStringLiteral(
        "Submitting hands it to somebody else — the approver cannot be you. Until then it is a draft and the agent "
        "cannot post it.");
    static inline const QString dropLabel = QStringLiteral("Drop a file to check and upload it");
    static inline const QString dropBusy = QStringLiteral("Checking and uploading…");
    static inline const QString dropHelp = QStringLiteral(
        "Checked locally against the platform's rules first, in the server's own wording, so most doomed files never "
        "cost an upload. It lands in a private bucket and is signed only at publish time — or paste an https URL above "
        "instead.");
    static inline const QString needsAPIBase =
        QStringLiteral("Uploading needs the publishing API URL (see Settings). Pasting an https URL above still works.");
    static inline const QString needsPhoneAndAccount =
        QStringLiteral("Pick the phone and account first — an upload is stored under the phone it will post from.");
    static inline const QString lateUpload =
        QStringLiteral("An upload finished after it was cancelled. Its media ref, if you still want it: ");
    static inline const QString slotsFull = QStringLiteral("Uploaded, but every media slot is full — clear one and paste this: ");
    static inline const QString phoneChanged = QStringLiteral(
        "The phone changed while the account list was still loading — pick the phone, then the account on it, then save.");
    static inline const QString pickBoth = QStringLiteral("Pick a phone and an account first — the task must name both.");
    static inline const QString savedDraft = QStringLiteral("Saved as a draft. Right-click it on Tasks to submit it for review.");
    static inline const QString submitted = QStringLiteral("Submitted for approval. It is now waiting for a second person.");
    static inline const QString mediaPlaceholder = QStringLiteral("https://… (public, no auth), or drop a file below");

    static constexpr int captionLimit = 2200;
    static constexpr int carouselMax = 10;
    static constexpr int referenceLimit = 512;

Q_SIGNALS:
    // Any change of what the page shows.
    void changed();

private:
    void notify() { Q_EMIT changed(); }
    QCoro::Task<void> runDrop(std::shared_ptr<ComposeModel> keep, QUrl url, quint64 generation, QString kind,
                              std::optional<DeviceInfo> device, bool accountPicked);
    QCoro::Task<void> runSave(std::shared_ptr<ComposeModel> keep, ComposeDraft draft, bool thenSubmit);
    void endDrop(quint64 generation);

    QPointer<FarmClient> m_farm;
    QPointer<PublishClient> m_publish;
    const Clock &m_clock;
    MediaFiles m_files;
    QTimeZone m_zone;
    QLocale m_locale;

    QString m_deviceKey;
    std::optional<PhoneContextFence::Bound> m_boundContext;
    ContextState m_contextState;
    int m_accountIndex = 0;
    // Moves with every context read: an older read that finds it moved was
    // overtaken (as if cancelled) and changes nothing.
    quint64 m_contextRun = 0;
    QString m_kind = QStringLiteral("image");
    QList<MediaField> m_media{MediaField::fresh()};
    QString m_caption;
    std::optional<CheckedFile> m_checked;
    bool m_uploading = false;
    quint64 m_dropGeneration = 0;
    QStringList m_discarded;
    bool m_isScheduled = false;
    double m_scheduledAt;
    bool m_submitting = false;
    std::optional<QString> m_error;
    std::optional<QString> m_success;
};

} // namespace tovrel

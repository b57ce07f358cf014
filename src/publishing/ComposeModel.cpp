// ComposeModel: the phone and its account, the post and what may be saved.
#include "publishing/ComposeModel.h"

#include "core/Characters.h"
#include "core/ShownText.h"
#include "farm/FarmClient.h"
#include "farm/PhoneName.h"
#include "publishing/PublishClient.h"

#include <QDateTime>

#include <cmath>

namespace tovrel {

namespace {

const QString carousel = QStringLiteral("carousel");
const QString https = QStringLiteral("https://");

// ASCII only: QChar::isLetterOrNumber() would also let accented and non-Latin letters through.
bool referenceCharacter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.' ||
           u == u'_' || u == u'-';
}

} // namespace

// The proposed time is one hour (3600 seconds) after the model is made. `farm` may be null; the
// page then reads as having no farm.
ComposeModel::ComposeModel(FarmClient *farm, PublishClient &publish, const Clock &clock, MediaFiles files,
                           const QTimeZone &zone, const QLocale &locale, QObject *parent)
    : QObject(parent), m_farm(farm), m_publish(&publish), m_clock(clock), m_files(std::move(files)), m_zone(zone),
      m_locale(locale), m_scheduledAt(clock.epochSeconds() + 3600.0) {
    // The phone list, the farm's reachability and the publishing API base
    // all change what the page offers.
    if (farm) {
        connect(farm, &FarmClient::devicesChanged, this, &ComposeModel::notify);
        connect(farm, &FarmClient::connectedChanged, this, &ComposeModel::notify);
        connect(farm, &FarmClient::unreadableDevicesChanged, this, &ComposeModel::notify);
    }
    connect(&publish, &PublishClient::apiBaseChanged, this, &ComposeModel::notify);
}

ComposeModel::~ComposeModel() = default;

// Models need to be made here: a drop keeps its model alive through weak_from_this(), which yields
// a share only when a shared_ptr owns the object.
std::shared_ptr<ComposeModel> ComposeModel::create(FarmClient *farm, PublishClient &publish, const Clock &clock,
                                                   MediaFiles files, const QTimeZone &zone, const QLocale &locale) {
    // The last holder may be a task that resumed inside a network reply's
    // signal: deleting later leaves that emission alone.
    return std::shared_ptr<ComposeModel>(new ComposeModel(farm, publish, clock, std::move(files), zone, locale),
                                         [](ComposeModel *model) { model->deleteLater(); });
}

// ---- phone and account ----------------------------------------------------

void ComposeModel::setDeviceKey(const QString &key) {
    if (key == m_deviceKey)
        return;
    m_deviceKey = key;
    // A QCoro task starts at once and runs on when its handle is dropped, so the old phone's
    // accounts are already gone when this returns.
    loadContext();
}

void ComposeModel::setAccountIndex(int index) {
    // Only the lower end is bounded here, as the accounts may not have arrived yet;
    // selectedPhoneAccount() bounds the upper end.
    index = std::max(0, index);
    if (index == m_accountIndex)
        return;
    m_accountIndex = index;
    notify();
}

void ComposeModel::appear() {
    loadContext();
}

// Reads the picked phone's accounts from the farm. Each call takes a new run number, and an answer
// is used only while its number is still the latest. Picking phone A and then B starts runs 1 and
// 2; if A answers last, run 1 finds m_contextRun at 2 and leaves the state alone.
QCoro::Task<void> ComposeModel::loadContext() {
    const quint64 run = ++m_contextRun;
    m_accountIndex = 0;
    const QString requested = m_deviceKey;
    // Cleared before the wait, so that while the new phone loads no account of the previous one
    // can be offered or submitted.
    m_boundContext.reset();
    if (requested.isEmpty()) {
        m_contextState = {};
        notify();
        co_return;
    }
    m_contextState = {ContextState::Phase::loading, {}};
    notify();
    QPointer<FarmClient> farm = m_farm;
    if (!farm) {
        m_contextState = ContextState::failed(farmRefused);
        notify();
        co_return;
    }
    // The model or the farm client may be destroyed during the wait. Both are held weakly, and
    // `self` has to be tested before any member is read.
    QPointer<ComposeModel> self(this);
    QCoro::Task<std::optional<DeviceContextResponse>> reading = farm->fetchDeviceContext(requested);
    const std::optional<DeviceContextResponse> answer = co_await reading;
    // A later read (another phone, or the same one picked again) owns the
    // state now.
    if (!self || run != m_contextRun || m_deviceKey != requested)
        co_return;
    // Accounts are bound only to the phone they were asked for; accepting another phone's answer
    // would offer accounts that are not on the picked one.
    if (answer && answer->device != requested) {
        m_contextState = ContextState::failed(
            QStringLiteral("The farm answered for a different phone than the one picked (answered for \"") +
            answer->device + QStringLiteral("\", picked \"") + requested +
            QStringLiteral("\"). Pick the phone again; if it keeps happening, check the farm's device record."));
    } else if (answer) {
        m_boundContext = PhoneContextFence::Bound{requested, *answer};
        m_contextState = {ContextState::Phase::loaded, {}};
    } else {
        // The farm client may have gone during the wait, or have recorded no error; either way the
        // general refusal text stands in.
        const std::optional<QString> text = farm ? farm->lastError() : std::nullopt;
        m_contextState = ContextState::failed(text.value_or(farmRefused));
    }
    notify();
}

// Looks the key up afresh on each call. A phone that drops out of the farm's list reads as not
// selected, though m_deviceKey keeps its key, and is selected again if it returns.
std::optional<DeviceInfo> ComposeModel::selectedDevice() const {
    if (!m_farm || m_deviceKey.isEmpty())
        return std::nullopt;
    for (const DeviceInfo &d : m_farm->devices())
        if (d.key == m_deviceKey)
            return d;
    return std::nullopt;
}

QList<DeviceAccount> ComposeModel::phoneAccounts() const {
    if (!m_boundContext || m_boundContext->deviceKey != m_deviceKey)
        return {};
    return m_boundContext->response.accounts.value_or(QList<DeviceAccount>());
}

// The position of the first equal account. An account that is not in the list gives 0, the same as
// the first one, so the result does not tell whether it was found.
int ComposeModel::offsetOf(const DeviceAccount &account) const {
    const QList<DeviceAccount> accounts = phoneAccounts();
    const qsizetype at = accounts.indexOf(account);
    return at < 0 ? 0 : int(at);
}

std::optional<DeviceAccount> ComposeModel::selectedPhoneAccount() const {
    const QList<DeviceAccount> accounts = phoneAccounts();
    if (accounts.isEmpty())
        return std::nullopt;
    // The index can exceed the list, since setAccountIndex() does not check it: index 4 with two
    // accounts picks the one at 1. The empty list was returned above, so the bound is never
    // negative.
    return accounts.at(std::min<qsizetype>(m_accountIndex, accounts.size() - 1));
}

// A lost connection alone does not hide the picker: farmDown needs an empty list as well, or no
// farm client at all.
ComposeModel::PhoneFace ComposeModel::phoneFace() const {
    // The farm client keeps its last list through failed polls.
    if (!m_farm || (!m_farm->connected() && m_farm->devices().isEmpty()))
        return PhoneFace::farmDown;
    if (!m_farm->devices().isEmpty())
        return PhoneFace::picker;
    // An empty list the farm could not give is not a farm without phones:
    // enrolling one would not help.
    return m_farm->unreadableDevices() ? PhoneFace::unreadable : PhoneFace::noPhones;
}

std::optional<QString> ComposeModel::unreadableReason() const {
    if (!m_farm || !m_farm->unreadableDevices())
        return std::nullopt;
    return ShownText::capped(*m_farm->unreadableDevices(), ShownText::kReasonCharacters, ShownText::kReasonLines);
}

QString ComposeModel::phoneRowText(const DeviceInfo &device) {
    QString suffix;
    if (device.status == QLatin1String("offline"))
        suffix = QStringLiteral(" (offline)");
    else if (device.status == QLatin1String("quarantined"))
        suffix = QStringLiteral(" (needs attention)");
    return ShownText::inSentence(PhoneName::shown(device)) + QStringLiteral(" — ") + ShownText::inSentence(device.model) + suffix;
}

QList<ComposeModel::PhoneRow> ComposeModel::phoneRows() const {
    // The first row has an empty key and stands for no phone; setDeviceKey() with it resets the
    // context. Phones therefore sit one row below their place in devices().
    QList<PhoneRow> rows{{QString(), choosePhone}};
    if (m_farm)
        for (const DeviceInfo &d : m_farm->devices())
            rows.append({d.key, phoneRowText(d)});
    return rows;
}

std::optional<QString> ComposeModel::phoneCaption() const {
    const std::optional<DeviceInfo> device = selectedDevice();
    if (!device)
        return std::nullopt;
    return QStringLiteral("Posts on this phone run through the account you pick next — the task list will name ") +
           ShownText::inSentence(PhoneName::shown(*device)) + QStringLiteral(" explicitly.");
}

QString ComposeModel::accountHeader() const {
    const std::optional<DeviceInfo> device = selectedDevice();
    return QStringLiteral("2 · Which account on ") +
           (device ? ShownText::inSentence(PhoneName::shown(*device)) : QStringLiteral("that phone"));
}

QStringList ComposeModel::accountRows() const {
    QStringList rows;
    for (const DeviceAccount &a : phoneAccounts())
        rows.append(ShownText::inSentence(capitalized(a.platform)) + QStringLiteral(" — @") +
                    ShownText::inSentence(a.username));
    return rows;
}

std::optional<QString> ComposeModel::accountSentence() const {
    const std::optional<DeviceAccount> account = selectedPhoneAccount();
    if (!account)
        return std::nullopt;
    const std::optional<DeviceInfo> device = selectedDevice();
    return QStringLiteral("This is the account on ") +
           (device ? ShownText::inSentence(PhoneName::shown(*device)) : QStringLiteral("the phone")) +
           QStringLiteral(" that will open the app and post: ") + ShownText::inSentence(capitalized(account->platform)) +
           QStringLiteral(", @") + ShownText::inSentence(account->username) + QLatin1Char('.');
}

// Upper-cases the first letter of each word and lower-cases the rest: "red FOX" becomes "Red Fox".
// Only white space starts a new word, so "red-fox" becomes "Red-fox".
QString ComposeModel::capitalized(const QString &text) {
    QString out;
    out.reserve(text.size());
    bool wordStart = true;
    for (qsizetype i = 0; i < text.size();) {
        // One code point at a time, so letters outside the basic plane change
        // case too.
        const qsizetype n = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QString point = text.mid(i, n);
        const bool space = point.size() == 1 && point.at(0).isSpace();
        out += space ? point : wordStart ? point.toUpper() : point.toLower();
        wordStart = space;
        i += n;
    }
    return out;
}

// ---- the post ---------------------------------------------------------------

const QStringList &ComposeModel::kinds() {
    static const QStringList all{QStringLiteral("image"), carousel, QStringLiteral("reel"), QStringLiteral("story")};
    return all;
}

// Fits the media rows to the new kind. A carousel is padded to at least two rows; any other kind
// keeps only the first. References lost that way are named in m_discarded: rows "a", "" and "c"
// switched to a reel keep "a" and report "c", while the blank row goes without mention.
void ComposeModel::setKind(const QString &kind) {
    if (kind == m_kind)
        return;
    // A file being dropped was checked against the rules of the kind it was
    // dropped under: it does not land in a post of another kind.
    if (m_uploading)
        cancelDrop();
    m_kind = kind;
    if (kind == carousel) {
        while (m_media.size() < 2)
            m_media.append(MediaField::fresh());
    } else if (m_media.size() > 1) {
        QStringList dropped;
        for (qsizetype i = 1; i < m_media.size(); ++i) {
            const QString t = m_media[i].url.trimmed();
            if (!t.isEmpty())
                dropped.append(t);
        }
        if (!dropped.isEmpty())
            m_discarded.append(QStringLiteral("Switching to ") + kind + QStringLiteral(" dropped ") +
                               (dropped.size() == 1 ? QStringLiteral("this media ref") : QStringLiteral("these media refs")) +
                               QStringLiteral(": ") + dropped.join(QStringLiteral(", ")));
        m_media = {m_media.first()};
    }
    notify();
}

// Rows are found by id because their positions shift when one is removed. The row's upload record
// is left in place: mediaProblem() uses it only while its path equals the text, so editing the
// reference sets the record aside and typing it back restores it.
void ComposeModel::setMediaURL(const QUuid &row, const QString &url) {
    for (MediaField &f : m_media) {
        if (f.id != row || f.url == url)
            continue;
        f.url = url;
        notify();
        return;
    }
}

bool ComposeModel::canAddMedia() const {
    return m_kind == carousel && m_media.size() < carouselMax;
}

bool ComposeModel::canRemoveMedia() const {
    // Three is the least from which one can go and still leave the two rows a carousel needs.
    return m_kind == carousel && m_media.size() >= 3;
}

void ComposeModel::addMedia() {
    if (!canAddMedia())
        return;
    m_media.append(MediaField::fresh());
    notify();
}

void ComposeModel::removeMedia(const QUuid &row) {
    if (!canRemoveMedia())
        return;
    const auto found = std::find_if(m_media.begin(), m_media.end(), [&](const MediaField &f) { return f.id == row; });
    if (found == m_media.end())
        return;
    m_media.erase(found);
    notify();
}

void ComposeModel::setCaption(const QString &caption) {
    // Here as in the other setters, an unchanged value gives no signal, so a page that writes its
    // fields back while handling changed() does not loop.
    if (caption == m_caption)
        return;
    m_caption = caption;
    notify();
}

int ComposeModel::characterCount(const QString &text) {
    return int(Characters::count(text));
}

QString ComposeModel::captionCounter() const {
    return QString::number(characterCount(m_caption)) + QStringLiteral(" / ") + QString::number(captionLimit);
}

bool ComposeModel::captionTooLong() const {
    // A caption of exactly captionLimit characters is still allowed.
    return characterCount(m_caption) > captionLimit;
}

void ComposeModel::setScheduled(bool scheduled) {
    if (scheduled == m_isScheduled)
        return;
    m_isScheduled = scheduled;
    notify();
}

void ComposeModel::setScheduledAt(double epochSeconds) {
    if (epochSeconds == m_scheduledAt)
        return;
    m_scheduledAt = epochSeconds;
    notify();
}

bool ComposeModel::scheduledPassed() const {
    // A time equal to the present second counts as passed.
    return m_scheduledAt <= m_clock.epochSeconds();
}

QStringList ComposeModel::trimmedURLs() const {
    return trimmedURLs(m_media);
}

// Blank rows are left out, so a position in the result need not be the row's position in `media`.
QStringList ComposeModel::trimmedURLs(const QList<MediaField> &media) {
    QStringList out;
    for (const MediaField &f : media) {
        const QString t = f.url.trimmed();
        if (!t.isEmpty())
            out.append(t);
    }
    return out;
}

namespace {

bool referenceSyntaxOk(const QString &reference) {
    if (reference.size() > ComposeModel::referenceLimit)
        return false;
    for (const QString &piece : reference.split(QLatin1Char('/'))) {
        // An empty piece comes from a leading, trailing or doubled slash, or from an empty
        // reference. Refusing "." and ".." as well means a reference cannot step out of its
        // folder.
        if (piece.isEmpty() || piece == QLatin1String(".") || piece == QLatin1String(".."))
            return false;
        if (!std::all_of(piece.begin(), piece.end(), referenceCharacter))
            return false;
    }
    return true;
}

} // namespace

std::optional<QString> ComposeModel::mediaProblem() const {
    const std::optional<DeviceInfo> device = selectedDevice();
    return mediaProblem(m_kind, m_media, device ? std::optional<QString>(device->key) : std::nullopt);
}

// Gives the first problem found, in this order: syntax, the rules for uploaded files, whose upload
// it is, and how many there are. No references at all is no problem for a kind other than
// carousel; submitBlock() catches that by its own count.
std::optional<QString> ComposeModel::mediaProblem(const QString &kind, const QList<MediaField> &media,
                                                  const std::optional<QString> &phoneKey) {
    const QStringList refs = trimmedURLs(media);
    // The scheme is compared as typed: "HTTPS://" and "http://" are upload
    // references, and fail their syntax.
    QStringList uploads;
    for (const QString &r : refs)
        if (!r.startsWith(https))
            uploads.append(r);
    for (const QString &r : uploads)
        if (!referenceSyntaxOk(r))
            return badReference;

    for (const MediaField &f : media) {
        if (!f.uploaded || f.uploaded->path != f.url.trimmed())
            continue;
        // Checked again although the drop was checked, because the kind may have changed since: a
        // file uploaded for one kind can break the rules of another.
        const QStringList broken = MediaRules::violations(f.uploaded->meta, kind);
        if (!broken.isEmpty())
            return QStringLiteral("An uploaded file does not satisfy the rules for a ") + kind + QStringLiteral(": ") +
                   broken.join(QStringLiteral("; "));
    }

    // Without a phone there is nothing to compare with and the check is skipped. With phone "p1"
    // and kind "reel", "p1/reel/a.mp4" passes, while "p2/reel/a.mp4", "p1/image/a.mp4" and
    // "p1/a.mp4" are foreign.
    if (phoneKey) {
        for (const QString &r : uploads) {
            const QStringList segments = r.split(QLatin1Char('/'));
            if (segments.size() != 3 || segments[0] != *phoneKey || segments[1] != kind)
                return foreignUpload;
        }
    }

    const qsizetype n = refs.size();
    if (kind == carousel) {
        if (n < 2)
            return carouselTooFew;
        if (n > carouselMax)
            return QStringLiteral("A carousel takes at most ") + QString::number(carouselMax) + QStringLiteral(" media.");
    } else if (n > 1) {
        return QStringLiteral("A ") + kind + QStringLiteral(" takes exactly 1 media.");
    }
    return std::nullopt;
}

bool ComposeModel::canWrite() const {
    return m_publish && m_publish->canWrite();
}

// Names the first thing that stands in the way, so the order decides which reason is given when
// several hold: with neither phone nor media it is noPhone. Work under way comes before anything
// missing from the post.
ComposeModel::Block ComposeModel::submitBlock() const {
    if (!canWrite())
        return Block::cannotWrite;
    if (m_submitting)
        return Block::submitting;
    if (m_uploading)
        return Block::uploading;
    if (!selectedDevice())
        return Block::noPhone;
    if (!selectedPhoneAccount())
        return Block::noAccount;
    if (captionTooLong())
        return Block::captionTooLong;
    if (mediaProblem())
        return Block::mediaProblem;
    const qsizetype n = trimmedURLs().size();
    // This catches the empty post: an image without a reference passes mediaProblem() but has n =
    // 0 here.
    if (m_kind == carousel ? n < 2 : n != 1)
        return Block::mediaCount;
    return Block::none;
}

QString ComposeModel::summaryTime(double epochSeconds, const QTimeZone &zone, const QLocale &locale) {
    // floor() goes to the earlier millisecond on both sides of 1970, where a plain cast would
    // round times before it towards zero.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(qint64(std::floor(epochSeconds * 1000.0)), zone);
    // The locale's own short clock: "3:05 PM" where it reads twelve hours,
    // "15:05" where it reads twenty-four.
    return locale.toString(at, QStringLiteral("dddd ") + locale.timeFormat(QLocale::ShortFormat));
}

QString ComposeModel::summarySentence() const {
    const std::optional<DeviceInfo> device = selectedDevice();
    const std::optional<DeviceAccount> account = selectedPhoneAccount();
    // Both are needed to name a target. With a phone picked but its accounts still loading, the
    // sentence still asks for a phone and an account.
    const QString target = device && account
                               ? QStringLiteral("goes to ") + ShownText::inSentence(PhoneName::shown(*device)) +
                                     QStringLiteral(" (") + ShownText::inSentence(capitalized(account->platform)) +
                                     QStringLiteral(", @") + ShownText::inSentence(account->username) +
                                     QLatin1Char(')')
                               : QStringLiteral("still needs a phone and an account");
    const QString when =
        m_isScheduled ? summaryTime(m_scheduledAt, m_zone, m_locale) : QStringLiteral("as soon as it is approved");
    return QStringLiteral("This post ") + target + QStringLiteral(", ") + when + QStringLiteral(", driven by the agent.");
}

} // namespace tovrel

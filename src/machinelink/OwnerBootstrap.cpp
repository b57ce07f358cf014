/*
 * Reads, checks and writes the secrets file that, together with the allowlist, opens the portal's
 * gate. A first run goes through writeFreshConfig(), which creates both files; recordPortalHost()
 * edits only the host list of a file that already exists, and gateGaps() names what is still
 * absent. Reads share one path from size-limited bytes to a JSON object, so a missing and a
 * malformed file look alike unless the caller tests the path first. The state lives on disk, so
 * another process can change it between two calls.
 */
#include "machinelink/OwnerBootstrap.h"

#include "core/AtomicFile.h"
#include "core/Json.h"
#include "core/JsonEdit.h"
#include "core/SmallFile.h"
#include "machinelink/OrgRegistration.h"
#include "machinelink/OwnerAllowlist.h"
#include "machinelink/SetupResume.h"
#include "platform/FileOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <sys/stat.h>

namespace tovrel::OwnerBootstrap {

namespace {

// These names serve twice: as members of the secrets file and, for the first three, as the gap
// names gateGaps() returns. Changing one changes both.
const QString kUrl = QStringLiteral("supabase_url");
const QString kAnonKey = QStringLiteral("supabase_anon_key");
const QString kPortalHost = QStringLiteral("portal_host");
const QString kPublicLogin = QStringLiteral("portal_public_login");

// Tests the path itself and follows no link, so a dangling symlink counts as something. An lstat
// that fails for another reason, such as a folder that may not be searched, counts as nothing.
bool somethingAt(const QString &path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The gate files are a few hundred bytes; the farm may grow the secrets file
// a little, never to this.
constexpr qint64 kGateFileLimit = 1024 * 1024;

// The reason for a failed read is dropped here. A caller that must tell a missing file from an
// unreadable one asks somethingAt() first, as recordPortalHost() does.
std::optional<QByteArray> readBytes(const QString &path) {
    SmallFile file = SmallFile::read(path, kGateFileLimit);
    if (!file.ok())
        return std::nullopt;
    return std::move(file.bytes);
}

// Valid JSON is not enough: an array or a bare number gives nothing too, because the callers look
// members up by name.
std::optional<QJsonObject> objectOf(const QByteArray &bytes) {
    const Result<QJsonValue> parsed = json::parse(bytes);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    return parsed->toObject();
}

// The secrets file as an object; nothing when it is missing, unreadable or
// not a JSON object.
std::optional<QJsonObject> readSecrets(const QString &path) {
    const std::optional<QByteArray> bytes = readBytes(path);
    return bytes ? objectOf(*bytes) : std::nullopt;
}

// An absent key yields an undefined value, which is not a string, so it needs no test of its own.
// The text is not trimmed: a single space counts as non-empty.
bool nonEmptyString(const QJsonObject &object, const QString &key) {
    const QJsonValue v = object.value(key);
    return v.isString() && !v.toString().isEmpty();
}

Error make(const QString &domain, QString text, int kind) {
    return Error(std::move(text), domain, kind);
}

} // namespace

// ---- errors ----

const QString &PortalHostError::domain() {
    static const QString d = QStringLiteral("PortalHost");
    return d;
}
Error PortalHostError::failed(const QString &text) {
    return make(domain(), text, int(Kind::failed));
}
Error PortalHostError::notAHostname() {
    return make(domain(),
                QStringLiteral("The control plane returned a tunnel hostname that is not a DNS name, so the farm config "
                               "was not changed."),
                int(Kind::notAHostname));
}
Error PortalHostError::unreadableConfig() {
    return make(domain(),
                QStringLiteral("The farm's secrets.local.json is not a readable JSON object, so it was left exactly as "
                               "it is."),
                int(Kind::unreadableConfig));
}
std::optional<PortalHostError::Kind> PortalHostError::kindOf(const Error &e) {
    // Casting the code back is valid only inside the enum's range. The bounds name the first and
    // last case, so a case added at the end must become the new upper bound.
    if (e.domain != domain() || e.code < int(Kind::failed) || e.code > int(Kind::unreadableConfig))
        return std::nullopt;
    return Kind(e.code);
}

const QString &FreshConfigError::domain() {
    static const QString d = QStringLiteral("FreshConfig");
    return d;
}
Error FreshConfigError::failed(const QString &text) {
    return make(domain(), text, int(Kind::failed));
}
Error FreshConfigError::secretsExist() {
    return make(domain(),
                QStringLiteral("A secrets.local.json already exists at the path the farm reads, so nothing was written. "
                               "A fresh configuration is only for a first run \u2014 edit the existing file (or remove "
                               "it) if the identity must change."),
                int(Kind::secretsExist));
}
Error FreshConfigError::invalidOwnerEmail() {
    return make(domain(),
                QStringLiteral("Enter the email address the owner account will use \u2014 the allowlist binds that "
                               "address, and an empty or malformed one would bind nobody."),
                int(Kind::invalidOwnerEmail));
}
Error FreshConfigError::noBackendIdentity() {
    return make(domain(),
                QStringLiteral("This build of Tovrel lacks its backend project's address or public key, so a portal "
                               "set up from it could verify nobody's sign-in. Nothing was written."),
                int(Kind::noBackendIdentity));
}
std::optional<FreshConfigError::Kind> FreshConfigError::kindOf(const Error &e) {
    if (e.domain != domain() || e.code < int(Kind::failed) || e.code > int(Kind::noBackendIdentity))
        return std::nullopt;
    return Kind(e.code);
}

// ---- places ----

QString projectFolder(const QString &root) {
    return root + QStringLiteral("/.project");
}

QString secretsPath(const QString &root) {
    return projectFolder(root) + QStringLiteral("/secrets.local.json");
}

// The path is made absolute before it is cleaned, so a relative root is taken from the current
// directory: with "/srv" as that directory, "data/../farm" becomes "/srv/farm/.project".
Status makeProjectFolder(const QString &root) {
    // Every missing folder on the way, the support root too, is owner-only.
    return FileOps::makePath(QDir::cleanPath(QFileInfo(projectFolder(root)).absoluteFilePath()), 0700);
}

// ---- host names ----

std::optional<QString> portalHostEntry(const QString &text) {
    // Each label is 1 to 63 characters: one alphanumeric, then optionally up to 61 more with
    // hyphens and a closing alphanumeric. The last group must occur at least once, which forces a
    // dot: "farm.example" passes, while "localhost", "-a.example" and "a..example" do not. A port,
    // a scheme or a comma fails as well, so an accepted host cannot split into two entries of the
    // comma-separated list.
    static const QRegularExpression form(QStringLiteral(
        "\\A[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?)+\\z"));
    // Lower-casing comes before the match because the pattern lists only lower-case letters: "
    // Farm.Example " is accepted as "farm.example".
    const QString host = text.trimmed().toLower();
    if (host.toUtf8().size() > 253 || !form.match(host).hasMatch())
        return std::nullopt;
    return host;
}

QStringList hostList(const std::optional<QString> &text) {
    QStringList out;
    for (const QString &piece : text.value_or(QString()).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // SkipEmptyParts drops only pieces with no characters; a piece of blanks becomes empty
        // here and is dropped below. "a.example, ,b.example," gives two hosts.
        const QString host = piece.trimmed();
        if (!host.isEmpty())
            out.append(host);
    }
    return out;
}

// ---- gate checks ----

bool isBootstrapped(const QString &root) {
    return somethingAt(OwnerAllowlist::path(root));
}

QStringList gateGaps(const QString &root, const QMap<QString, QString> &env) {
    // A missing or malformed file becomes an empty object, so its values are reported as gaps
    // unless the environment supplies them.
    const QJsonObject secrets = readSecrets(secretsPath(root)).value_or(QJsonObject());
    QStringList gaps;
    if (!isBootstrapped(root))
        gaps.append(QStringLiteral("owner_allowlist"));
    // For the address and the key an empty variable does not hide the file: either source
    // suffices. The host below follows another rule: an empty KESTRELGROVE_PORTAL_HOST leaves
    // "portal_host" as a gap even when the file names a host.
    auto set = [&](const char *variable, const QString &key) {
        return !env.value(QLatin1String(variable)).isEmpty() || nonEmptyString(secrets, key);
    };
    if (!set("KESTRELGROVE_SUPABASE_URL", kUrl))
        gaps.append(kUrl);
    if (!set("KESTRELGROVE_SUPABASE_ANON_KEY", kAnonKey))
        gaps.append(kAnonKey);
    // A variable that is present wins even when empty.
    const auto hostVariable = env.constFind(QStringLiteral("KESTRELGROVE_PORTAL_HOST"));
    std::optional<QString> hosts;
    if (hostVariable != env.cend())
        hosts = *hostVariable;
    else if (secrets.value(kPortalHost).isString())
        hosts = secrets.value(kPortalHost).toString();
    if (hostList(hosts).isEmpty())
        gaps.append(kPortalHost);
    return gaps;
}

QMap<QString, QString> processEnvironment() {
    QMap<QString, QString> out;
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &key : env.keys())
        out.insert(key, env.value(key));
    return out;
}

// Looks at the file alone; unlike gateGaps(), it ignores the environment. One missing member makes
// the whole result empty, so callers never get half an identity.
std::optional<PortalConfig> readPortalCredentials(const QString &root) {
    const std::optional<QJsonObject> secrets = readSecrets(secretsPath(root));
    if (!secrets || !nonEmptyString(*secrets, kUrl) || !nonEmptyString(*secrets, kAnonKey))
        return std::nullopt;
    return PortalConfig{secrets->value(kUrl).toString(), secrets->value(kAnonKey).toString()};
}

// ---- writes ----

Result<bool> recordPortalHost(const QString &host, const QString &root) {
    const std::optional<QString> entry = portalHostEntry(host);
    if (!entry)
        return PortalHostError::notAHostname();
    const QString path = secretsPath(root);
    if (!somethingAt(path))
        return false;
    // The farm owns the other members: they keep their text as it is.
    const std::optional<QByteArray> bytes = readBytes(path);
    // The object is parsed only to check and look up values. The edit below works on these same
    // bytes, so what was checked is what gets rewritten.
    const std::optional<QJsonObject> secrets = bytes ? objectOf(*bytes) : std::nullopt;
    if (!secrets)
        return PortalHostError::unreadableConfig();

    const QJsonValue current = secrets->value(kPortalHost);
    // A "portal_host" that is not a string counts as an empty list, and the write below replaces
    // it.
    const QStringList existing = hostList(current.isString() ? std::optional(current.toString()) : std::nullopt);
    // The new host goes first and its old entry, in whatever case, is left out; the others keep
    // their order and spelling. With "a.example,B.example" in the file, recording "b.example"
    // gives "b.example,a.example".
    QStringList merged{*entry};
    for (const QString &h : existing)
        if (h.toLower() != *entry)
            merged.append(h);
    // Lists are compared, not text, so differing blanks around commas cause no rewrite. A first
    // entry in another case or a second copy of the host does cause one.
    if (merged == existing)
        return false;

    const Result<QByteArray> rewritten = json::setMember(*bytes, kPortalHost, merged.join(QLatin1Char(',')));
    if (!rewritten)
        return PortalHostError::unreadableConfig();
    // noReplace is not set here, unlike in writeFreshConfig(): this write is meant to take the
    // place of the existing file.
    AtomicFile::Options options;
    options.mode = 0600;
    const QString tempFile = AtomicFile::tempName(QStringLiteral("secrets.local"));
    AtomicFile::Stage stage = AtomicFile::Stage::create;
    if (!AtomicFile::write(path, *rewritten, options, &stage, tempFile)) {
        if (stage == AtomicFile::Stage::replace)
            return PortalHostError::failed(QStringLiteral("Could not put the updated secrets file in place (rename failed)."));
        return PortalHostError::failed(QStringLiteral("Could not create a temporary file beside ") + path +
                                       QLatin1Char('.'));
    }
    return true;
}

Status writeFreshConfig(const QString &root, const PortalConfig &config, const QString &ownerEmail,
                        const std::optional<QString> &ownerUid) {
    // The refusals come before the folder is made and a file is written, so a refused call can be
    // repeated with corrected input.
    const QString email = ownerEmail.trimmed();
    if (email.isEmpty() || !email.contains(QLatin1Char('@')))
        return FreshConfigError::invalidOwnerEmail();
    // The file is written once: an empty identity in it would keep the
    // portal shut and refuse every later setup, because the file exists.
    if (config.url.trimmed().isEmpty() || config.anonKey.trimmed().isEmpty())
        return FreshConfigError::noBackendIdentity();
    const QString path = secretsPath(root);
    if (somethingAt(path))
        return FreshConfigError::secretsExist();
    // A record that cannot be read stops the setup, whereas a successful load without a record or
    // hostname just leaves the host empty.
    const Result<std::optional<SetupResumeRecord>> record = SetupResume::load(root);
    if (!record)
        return FreshConfigError::failed(QStringLiteral("Could not read the setup resume record: ") + record.message());
    QString portalHost;
    // A recorded hostname that is not a DNS name is also written as an empty string. gateGaps()
    // then still lists "portal_host", and recordPortalHost() can fill it in later.
    if (record->has_value() && (*record)->tunnelHostname)
        portalHost = portalHostEntry(*(*record)->tunnelHostname).value_or(QString());

    const QJsonObject fresh{{kUrl, config.url}, {kAnonKey, config.anonKey}, {kPortalHost, portalHost},
                            {kPublicLogin, true}};
    const Status folder = makeProjectFolder(root);
    if (!folder)
        return folder;
    AtomicFile::Options options;
    options.mode = 0600;
    // The check above can be outdated by now. This makes the write fail if a file has appeared
    // since, and the rollback below depends on that.
    options.noReplace = true;
    const QString tempFile = AtomicFile::tempName(QStringLiteral("secrets.local"));
    AtomicFile::Stage stage = AtomicFile::Stage::create;
    const Status written =
        AtomicFile::write(path, QJsonDocument(fresh).toJson(QJsonDocument::Indented), options, &stage, tempFile);
    if (!written) {
        if (stage == AtomicFile::Stage::replace)
            return FreshConfigError::failed(QStringLiteral("Could not put the secrets file in place: ") +
                                            written.message());
        return FreshConfigError::failed(QStringLiteral("Could not create a temporary file in ") + projectFolder(root) +
                                        QLatin1Char('.'));
    }

    // Only a UUID serves as the entry's key, in lower case; an absent or differently shaped id
    // falls back to the trimmed e-mail.
    const bool uuid = ownerUid && OrgRegistration::isUuid(*ownerUid);
    const OwnerAllowlistEntry entry{uuid ? ownerUid->toLower() : email, email};
    const Status allowlist = OwnerAllowlist::write(entry, root);
    // Reaching this point means the secrets file was created by this very call, so removing it
    // cannot delete one that was there before.
    if (!allowlist) {
        // The two files go together: a portal identity without its owner
        // would stay a half-done first run.
        QFile::remove(path);
        return allowlist;
    }
    return {};
}

} // namespace tovrel::OwnerBootstrap

/*
 * Keeps one token in a secret item and moves an older plain copy out of the preferences. Reading
 * goes through value(), which hands over to migrateLegacy() when no item exists. save() and
 * clear() set a pending flag first and lift it last, so a change whose item step fails makes
 * value() fail too, until a later save() or clear() gets through.
 */
#include "FarmTokenStore.h"

#include "farm/FarmTokenError.h"
#include "farm/FarmTokenItem.h"
#include "platform/Preferences.h"

#include <QStringDecoder>

namespace tovrel {

namespace {

// The bytes are decoded by the conversion to QString, so hasError() is asked only after it.
// Stateless makes a sequence cut off at the end an error too: a lone 0xC3 gives nothing.
std::optional<QString> strictUtf8(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

Error fail(FarmTokenError e) {
    return farmtoken::error(e);
}

} // namespace

// The preferences forget a key in memory even when the file keeps it: only a
// write that went through means the plain copy is gone from disk. Every save
// writes the whole file, so the last one tells.
bool FarmTokenStore::prefsOnDisk() const {
    return m_prefs.lastWriteError().isEmpty();
}

bool FarmTokenStore::dropLegacy() {
    m_prefs.remove(legacyKey);
    return !m_prefs.contains(legacyKey) && prefsOnDisk();
}

QCoro::Task<Status> FarmTokenStore::writeConfirmed(QByteArray bytes) {
    const Status written = co_await m_item.write(bytes);
    if (!written)
        co_return written.error();
    auto back = co_await m_item.read();
    if (!back)
        co_return back.error();
    if (!back->has_value() || **back != bytes)
        co_return fail(FarmTokenError::unverified);
    co_return Status();
}

QCoro::Task<Result<std::optional<QString>>> FarmTokenStore::value() {
    // While a change is under way neither copy can be trusted.
    if (m_prefs.contains(pendingKey))
        co_return fail(FarmTokenError::changePending);

    auto stored = co_await m_item.read();
    if (!stored)
        co_return stored.error();
    if (!stored->has_value())
        co_return co_await migrateLegacy();

    const QByteArray bytes = **stored;
    const std::optional<QString> text = strictUtf8(bytes);
    if (!text)
        co_return fail(FarmTokenError::corrupt);
    const QString token = text->trimmed();
    if (token.isEmpty())
        co_return fail(FarmTokenError::corrupt);

    // Both copies can exist when a migration stopped before dropping the plain one; if they match,
    // the drop is finished here. Only the legacy side is trimmed: item bytes "abc" match a legacy
    // " abc ".
    const QJsonValue legacy = m_prefs.value(legacyKey);
    if (legacy.isUndefined())
        co_return std::optional<QString>(token);
    if (!legacy.isString())
        co_return fail(FarmTokenError::corrupt);
    // Two different tokens: we cannot know which one the farm holds, so
    // neither is chosen silently.
    if (bytes != legacy.toString().trimmed().toUtf8())
        co_return fail(FarmTokenError::unverified);
    if (!dropLegacy())
        co_return fail(FarmTokenError::unverified);
    co_return std::optional<QString>(token);
}

QCoro::Task<Result<std::optional<QString>>> FarmTokenStore::migrateLegacy() {
    const QJsonValue legacy = m_prefs.value(legacyKey);
    if (legacy.isUndefined())
        co_return std::optional<QString>();
    if (!legacy.isString())
        co_return fail(FarmTokenError::corrupt);
    const QString token = legacy.toString().trimmed();
    // A blank legacy value counts as no token: its key is dropped and no item is written.
    if (token.isEmpty()) {
        m_prefs.remove(legacyKey);
        co_return std::optional<QString>();
    }
    // The plain copy goes only after the item is confirmed, so a failed write leaves it in the
    // preferences.
    const Status written = co_await writeConfirmed(token.toUtf8());
    if (!written)
        co_return written.error();
    if (!dropLegacy())
        co_return fail(FarmTokenError::unverified);
    co_return std::optional<QString>(token);
}

QCoro::Task<Status> FarmTokenStore::save(QString raw) {
    const QString token = raw.trimmed();
    if (token.isEmpty())
        co_return fail(FarmTokenError::empty);
    // Set after the blank check, so a refused token leaves the stored one readable.
    m_prefs.setValue(pendingKey, true);

    const Status written = co_await writeConfirmed(token.toUtf8());
    if (!written)
        co_return written.error();

    // The legacy copy goes before the flag: with the flag lifted first, value() could meet the new
    // token beside a different old one.
    m_prefs.remove(legacyKey);
    m_prefs.remove(pendingKey);
    if (m_prefs.contains(legacyKey) || m_prefs.contains(pendingKey) || !prefsOnDisk())
        co_return fail(FarmTokenError::unverified);
    co_return Status();
}

QCoro::Task<Status> FarmTokenStore::clear() {
    m_prefs.setValue(pendingKey, true);
    // If the legacy copy stayed, the next value() would find no item and migrate the token back.
    m_prefs.remove(legacyKey);

    const Status removed = co_await m_item.remove();
    if (!removed)
        co_return removed.error();
    auto back = co_await m_item.read();
    if (!back)
        co_return back.error();
    if (back->has_value())
        co_return fail(FarmTokenError::unverified);

    m_prefs.remove(pendingKey);
    if (m_prefs.contains(pendingKey) || !prefsOnDisk())
        co_return fail(FarmTokenError::unverified);
    co_return Status();
}

} // namespace tovrel

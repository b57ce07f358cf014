/*
 * Runs the farm token through reading, saving, clearing and header caching against an in-memory
 * secret store, a preferences object and a clock moved by hand. The tests set up state by writing
 * straight into the store or the preferences, await one of the token's coroutines, then check the
 * error case, the stored item and two preference keys. The pending key marks a change that has not
 * finished and blocks reads. The legacy key holds a plain copy of the token, which a read moves
 * into the secret store once the new item is confirmed.
 */
#include "core/Clock.h"
#include "farm/FarmToken.h"
#include "farm/FarmTokenError.h"
#include "farm/SecretFarmTokenItem.h"
#include "platform/Preferences.h"
#include "platform/SecretStore.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "support/Await.h"

using namespace tovrel;

namespace {

// Both keys must equal the ones the token code uses. With another spelling, a flag set here would
// block nothing, and the checks that a key is gone would pass for no reason.
const QString pending = QStringLiteral("farmAPITokenChangePending");
const QString legacy = QStringLiteral("farmAPIToken");

// The secret-store item, noting whether the change-pending flag was already
// set whenever it was written.
class WatchedItem final : public FarmTokenItem {
public:
    WatchedItem(SecretStore &store, Preferences &prefs) : inner(store), prefs(prefs) {}
    QCoro::Task<Result<std::optional<QByteArray>>> read() override { return inner.read(); }
    QCoro::Task<Status> write(QByteArray data) override {
        // Sampled before the inner write begins, so a flag set too late is recorded as false.
        flagAtWrite.append(prefs.contains(pending));
        return inner.write(std::move(data));
    }
    QCoro::Task<Status> remove() override {
        flagAtWrite.append(prefs.contains(pending));
        return inner.remove();
    }
    SecretFarmTokenItem inner;
    // Held by reference, so the preferences must outlive the item.
    Preferences &prefs;
    // One entry per write or remove, in call order. Comparing with {true} therefore checks two
    // things: exactly one change was made, and the flag was already set when it started.
    QList<bool> flagAtWrite;
};

std::optional<FarmTokenError> caseOf(const Error &e) {
    return farmtoken::errorCase(e);
}

} // namespace

// QTest calls init() and cleanup() around each test function and each data row, so a fault switch
// or counter changed in one row cannot leak into the next.
class FarmTokenTest : public QObject {
    Q_OBJECT

    MemorySecretStore *secrets = nullptr;
    Preferences *prefs = nullptr;
    ManualClock *clock = nullptr;
    // Not owned: the object belongs to the token and is gone once the token is deleted.
    WatchedItem *item = nullptr;
    FarmToken *token = nullptr;

    QString itemKey() const { return MemorySecretStore::key(SecretFarmTokenItem::defaultService, SecretFarmTokenItem::defaultAccount); }
    // Goes around the item and the store's own write, so flagAtWrite and the store's counters do
    // not move.
    void putItem(const QByteArray &bytes) { secrets->items.insert(itemKey(), bytes); }
    // Looks into the map directly, so it also works while reads are set to fail. No entry gives
    // nullopt, which is different from an entry with empty bytes.
    std::optional<QByteArray> storedItem() const {
        const auto it = secrets->items.constFind(itemKey());
        return it == secrets->items.cend() ? std::nullopt : std::optional<QByteArray>(*it);
    }
    // Asks the token store directly, whereas header() goes through the cache and so depends on the
    // clock.
    Result<std::optional<QString>> value() { return test::await(token->store().value()); }
    Result<std::optional<QString>> header() { return test::await(token->cache().header()); }

private Q_SLOTS:
    void init() {
        secrets = new MemorySecretStore;
        prefs = new Preferences;
        clock = new ManualClock;
        auto owned = std::make_unique<WatchedItem>(*secrets, *prefs);
        // Must be taken before the move below, which leaves owned null.
        item = owned.get();
        token = new FarmToken(std::move(owned), *prefs, *clock);
    }
    void cleanup() {
        // The token goes first because the item inside it refers to the preferences and the secret
        // store.
        delete token;
        delete clock;
        delete prefs;
        delete secrets;
    }

    void sentences() {
        QCOMPARE(farmtoken::error(FarmTokenError::changePending).message,
                 QStringLiteral("A farm token change is incomplete. Retry or clear it in Settings."));
        QCOMPARE(farmtoken::error(FarmTokenError::rejected).message,
                 QStringLiteral("The farm rejected this Mac's API token (HTTP 401), also after re-reading Keychain. "
                                "Save the farm's current token in Settings."));
        QCOMPARE(caseOf(farmtoken::error(FarmTokenError::empty)), FarmTokenError::empty);
        // An error built by hand gives no case, so an unrelated failure is not taken for a token
        // failure.
        QVERIFY(!caseOf(Error(QStringLiteral("x"), QStringLiteral("FarmAPI"), 2)));
    }

    void pendingFlagStopsEveryRead_data() {
        QTest::addColumn<QJsonValue>("flag");
        QTest::newRow("true") << QJsonValue(true);
        // The key's presence is what counts, not its value, so false blocks reads just as true
        // does.
        QTest::newRow("false still counts") << QJsonValue(false);
        QTest::newRow("text") << QJsonValue(QStringLiteral("no"));
    }
    void pendingFlagStopsEveryRead() {
        QFETCH(QJsonValue, flag);
        putItem("tok");
        prefs->setValue(pending, flag);
        const auto r = value();
        QCOMPARE(caseOf(r.error()), FarmTokenError::changePending);
        // The flag is checked before the secret store is touched: the readable item "tok" is
        // there, yet no read is counted.
        QCOMPARE(secrets->reads, 0);
        QCOMPARE(caseOf(header().error()), FarmTokenError::changePending);
    }

    // What value() makes of the item and the legacy copy.
    void reading_data() {
        QTest::addColumn<std::optional<QByteArray>>("item");
        QTest::addColumn<QJsonValue>("legacyValue");
        QTest::addColumn<std::optional<QString>>("result");
        // An empty failure means the read must succeed; when it is set, the result column is not
        // looked at. The two "after" columns are checked either way.
        QTest::addColumn<std::optional<FarmTokenError>>("failure");
        QTest::addColumn<std::optional<QByteArray>>("itemAfter");
        QTest::addColumn<bool>("legacyAfter");

        using B = std::optional<QByteArray>;
        using S = std::optional<QString>;
        using F = std::optional<FarmTokenError>;
        // Undefined stands for a legacy key that is not set at all, and reading() then skips
        // setValue.
        const QJsonValue none(QJsonValue::Undefined);
        QTest::newRow("nothing stored") << B() << none << S() << F() << B() << false;
        // Trimming applies to the returned text; the stored bytes keep their white space.
        QTest::newRow("item, trimmed") << B(" tok\n") << none << S(QStringLiteral("tok")) << F() << B(" tok\n") << false;
        QTest::newRow("legacy migrates trimmed") << B() << QJsonValue(QStringLiteral("  tok \n")) << S(QStringLiteral("tok")) << F()
                                                 << B("tok") << false;
        QTest::newRow("blank legacy is removed") << B() << QJsonValue(QStringLiteral("   ")) << S() << F() << B() << false;
        QTest::newRow("numeric legacy") << B() << QJsonValue(42) << S() << F(FarmTokenError::corrupt) << B() << true;
        // The comparison uses trimmed text: " tok " equals "tok", so the plain copy is redundant
        // and is removed.
        QTest::newRow("same token in both") << B("tok") << QJsonValue(QStringLiteral(" tok ")) << S(QStringLiteral("tok")) << F()
                                            << B("tok") << false;
        // With two different tokens neither is preferred, and both stay where they are.
        QTest::newRow("different tokens") << B("tok") << QJsonValue(QStringLiteral("other")) << S()
                                          << F(FarmTokenError::unverified) << B("tok") << true;
        // Beside an item, a blank copy counts as a mismatch; without an item it is simply removed,
        // as in the row above.
        QTest::newRow("item and blank legacy") << B("tok") << QJsonValue(QStringLiteral("  ")) << S()
                                               << F(FarmTokenError::unverified) << B("tok") << true;
        QTest::newRow("item and numeric legacy") << B("tok") << QJsonValue(1) << S() << F(FarmTokenError::corrupt) << B("tok") << true;
        QTest::newRow("invalid UTF-8") << B(QByteArray("\xff\xfe", 2)) << none << S() << F(FarmTokenError::corrupt)
                                       << B(QByteArray("\xff\xfe", 2)) << false;
        // A blank item is an error, unlike a blank legacy value, which reads as no token.
        QTest::newRow("only white space") << B(" \n\t") << none << S() << F(FarmTokenError::corrupt) << B(" \n\t") << false;
    }
    void reading() {
        QFETCH(std::optional<QByteArray>, item);
        QFETCH(QJsonValue, legacyValue);
        QFETCH(std::optional<QString>, result);
        QFETCH(std::optional<FarmTokenError>, failure);
        QFETCH(std::optional<QByteArray>, itemAfter);
        QFETCH(bool, legacyAfter);
        if (item)
            putItem(*item);
        if (!legacyValue.isUndefined())
            prefs->setValue(legacy, legacyValue);

        const auto r = value();
        if (failure) {
            QVERIFY(!r.ok());
            QCOMPARE(caseOf(r.error()), failure);
        } else {
            QVERIFY2(r.ok(), qPrintable(r.message()));
            QCOMPARE(*r, result);
        }
        QCOMPARE(storedItem(), itemAfter);
        QCOMPARE(prefs->contains(legacy), legacyAfter);
        QVERIFY(!prefs->contains(pending)); // reading never touches the flag
    }

    void migrationThatDoesNotReadBackKeepsLegacy() {
        prefs->setValue(legacy, QStringLiteral("tok"));
        // The write reports no error but keeps nothing. Only reading the item back reveals that,
        // and dropping the legacy copy on the write's word would lose the token.
        secrets->ignoreWrites = true;
        QCOMPARE(caseOf(value().error()), FarmTokenError::unverified);
        QVERIFY(prefs->contains(legacy));
    }

    void storeFailuresAreUnavailable() {
        secrets->failRead = true;
        // A store that cannot be read must not look like one without a token, which would be a
        // success with an empty value.
        QCOMPARE(caseOf(value().error()), FarmTokenError::unavailable);
    }

    void saveIsTwoPhase() {
        prefs->setValue(legacy, QStringLiteral("old"));
        const Status s = test::await(token->save(QStringLiteral(" new-token\n")));
        QVERIFY2(s.ok(), qPrintable(s.message()));
        QCOMPARE(storedItem(), std::optional<QByteArray>("new-token"));
        // One write took place, and the flag was set before it. Together with the next check this
        // shows the flag spanning the change.
        QCOMPARE(item->flagAtWrite, QList<bool>{true});
        QVERIFY(!prefs->contains(pending));
        QVERIFY(!prefs->contains(legacy));
        QCOMPARE(*value(), std::optional<QString>(QStringLiteral("new-token")));
    }

    void saveOfBlankChangesNothing_data() {
        QTest::addColumn<QString>("raw");
        QTest::newRow("empty") << QString();
        QTest::newRow("spaces and line breaks") << QStringLiteral(" \n \r\n");
    }
    void saveOfBlankChangesNothing() {
        QFETCH(QString, raw);
        const Status s = test::await(token->save(raw));
        QCOMPARE(caseOf(s.error()), FarmTokenError::empty);
        QVERIFY(!prefs->contains(pending));
        // Blank input is refused before the flag or the store is touched, so a token already in
        // place stays usable.
        QCOMPARE(secrets->writes, 0);
    }

    // Any failure leaves the flag set, so every later read shows it.
    void failedSaveLeavesFlag_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<FarmTokenError>("failure");
        QTest::newRow("write refused") << 0 << FarmTokenError::unavailable;
        QTest::newRow("read-back refused") << 1 << FarmTokenError::unavailable;
        QTest::newRow("write not kept") << 2 << FarmTokenError::unverified;
    }
    void failedSaveLeavesFlag() {
        QFETCH(int, fault);
        QFETCH(FarmTokenError, failure);
        prefs->setValue(legacy, QStringLiteral("old"));
        // Each row switches on exactly one fault: 0 refuses the write, 1 refuses the read that
        // confirms it, 2 accepts the write but drops it.
        secrets->failWrite = fault == 0;
        secrets->failRead = fault == 1;
        secrets->ignoreWrites = fault == 2;
        const Status s = test::await(token->save(QStringLiteral("tok")));
        QCOMPARE(caseOf(s.error()), failure);
        QVERIFY(prefs->contains(pending));
        QVERIFY(prefs->contains(legacy));
        // Reads work again from here, so the error below can come only from the flag that was left
        // behind.
        secrets->failRead = false;
        QCOMPARE(caseOf(header().error()), FarmTokenError::changePending);
    }

    void clearConfirmsRemoval() {
        putItem("tok");
        prefs->setValue(legacy, QStringLiteral("tok"));
        QVERIFY(test::await(token->clear()).ok());
        // The single entry is the removal, made while the flag was set.
        QCOMPARE(item->flagAtWrite, QList<bool>{true});
        QVERIFY(!storedItem());
        QVERIFY(!prefs->contains(pending));
        QVERIFY(!prefs->contains(legacy));

        // Clearing when nothing is stored succeeds too.
        QVERIFY(test::await(token->clear()).ok());
        QVERIFY(!prefs->contains(pending));
    }

    void clearThatLeavesItemIsUnverified() {
        putItem("tok");
        secrets->ignoreRemoves = true;
        // The removal is reported as done but the item is still there, so clear() has to look
        // again before it drops the flag.
        QCOMPARE(caseOf(test::await(token->clear()).error()), FarmTokenError::unverified);
        QVERIFY(prefs->contains(pending));
        secrets->ignoreRemoves = false;
        secrets->failRemove = true;
        // This second clear starts with the flag still set: a pending change blocks reads, but not
        // another attempt to clear.
        QCOMPARE(caseOf(test::await(token->clear()).error()), FarmTokenError::unavailable);
        QVERIFY(prefs->contains(pending));
    }

    // The plain copy counts as gone only once the preferences file no longer
    // holds it: a file that cannot be written keeps the token on disk.
    void unwritablePreferencesKeepLegacyUnverified_data() {
        QTest::addColumn<int>("operation");
        QTest::newRow("migration") << 0;
        QTest::newRow("save") << 1;
        QTest::newRow("clear") << 2;
    }
    void unwritablePreferencesKeepLegacyUnverified() {
        QFETCH(int, operation);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        // A directory where the file should be: every write of it fails.
        QVERIFY(QDir().mkpath(path));
        Preferences unwritable(path);
        unwritable.setValue(legacy, QStringLiteral("tok"));
        // Confirms that the setup really fails to write; otherwise the three rows would test an
        // ordinary preferences file.
        QVERIFY(!unwritable.lastWriteError().isEmpty());
        FarmToken stuck(*secrets, unwritable);

        Status outcome;
        if (operation == 0) {
            const auto r = test::await(stuck.store().value());
            // Reduces the read's result to a Status so that all three operations share the checks
            // below.
            outcome = r ? Status() : Status(r.error());
        } else if (operation == 1) {
            outcome = test::await(stuck.save(QStringLiteral("tok")));
        } else {
            outcome = test::await(stuck.clear());
        }
        QVERIFY(!outcome.ok());
        QCOMPARE(caseOf(outcome.error()), FarmTokenError::unverified);
    }

    void headerIsCachedForTenSeconds() {
        QCOMPARE(*header(), std::optional<QString>()); // no token: cached as well
        QCOMPARE(secrets->reads, 1);
        putItem("tok");
        // The entry still holds at an age of 9,999 and expires at 10,000, one step later. The
        // token stored just before stays unseen until then.
        clock->advance(9'999);
        QCOMPARE(*header(), std::optional<QString>());
        QCOMPARE(secrets->reads, 1);
        clock->advance(1);
        QCOMPARE(*header(), std::optional<QString>(QStringLiteral("Bearer tok")));
        QCOMPARE(secrets->reads, 2);
        QCOMPARE(*header(), std::optional<QString>(QStringLiteral("Bearer tok")));
        QCOMPARE(secrets->reads, 2);
    }

    void failingReadIsNotCached() {
        secrets->failRead = true;
        QVERIFY(!header().ok());
        QVERIFY(!header().ok());
        // Two failures cost two reads. Since nothing was kept, the header below recovers without
        // the clock being moved.
        QCOMPARE(secrets->reads, 2);
        secrets->failRead = false;
        putItem("tok");
        QCOMPARE(*header(), std::optional<QString>(QStringLiteral("Bearer tok")));
    }

    void saveAndClearDropTheHeaderEvenOnFailure() {
        putItem("tok");
        QCOMPARE(*header(), std::optional<QString>(QStringLiteral("Bearer tok")));
        secrets->failWrite = true;
        QVERIFY(!test::await(token->save(QStringLiteral("new"))).ok());
        // Serving the old "Bearer tok" here would hide the unfinished change, so a failed save has
        // to empty the cache too.
        QVERIFY(!token->cache().hasCached());
        secrets->failWrite = false;
        // Saving again is the way out of the failed change: it succeeds although the flag is still
        // set.
        QVERIFY(test::await(token->save(QStringLiteral("new"))).ok());
        QCOMPARE(*header(), std::optional<QString>(QStringLiteral("Bearer new")));
        QVERIFY(test::await(token->clear()).ok());
        // The clock has not moved since "Bearer new" was cached, so the empty result shows that
        // clear() dropped it.
        QCOMPARE(*header(), std::optional<QString>());
    }
};

// Supplies a main() with a core application and no GUI. The moc file is included because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(FarmTokenTest)
#include "FarmTokenTest.moc"

/*
 * Pins down the setup wizard's sentences and the rules that choose them. The table-driven tests
 * come in pairs: a slot ending in _data fills rows with an input and the expected result, and the
 * slot of the same name runs once per row and compares. Expected values are built with the
 * factories of(), counting() and refusing(), so those tables check which phrase is chosen, while
 * texts() alone compares complete wording. Two small helpers build the staging reports and errors
 * that the rows feed in.
 */
#include "machinelink/LinkError.h"
#include "machinelink/MachineCredentialError.h"
#include "machinelink/OrgRegistration.h"
#include "machinelink/SetupResume.h"
#include "setup/SetupWizardModel.h"
#include "setup/WizardPhrase.h"
#include "design/Theme.h"

#include <QTest>

using namespace tovrel;

using K = WizardPhrase::Kind;
using R = WizardPhrase::Refusal;
using RK = WizardPhrase::Refusal::Kind;

// Test table columns carry their values as Qt meta types, so the custom types used with addColumn
// and QFETCH are declared here. The macro has to stand outside every namespace, hence the fully
// qualified names.
Q_DECLARE_METATYPE(tovrel::WizardPhrase)
Q_DECLARE_METATYPE(tovrel::WizardPhrase::Refusal)
Q_DECLARE_METATYPE(tovrel::Error)
Q_DECLARE_METATYPE(tovrel::ToolStaging::Report)
Q_DECLARE_METATYPE(std::optional<tovrel::WizardPhrase>)

namespace {

// The first three arguments describe the farm half and the next three the MCP half. An empty hash
// count means that this half was not checked, which is different from a check that covered 0
// entries.
ToolStaging::Report report(bool farmPresent, int farmFiles, std::optional<int> farmHashes, bool mcpPresent, int mcpFiles,
                           std::optional<int> mcpHashes, bool movedAside) {
    ToolStaging::Report r;
    r.alreadyPresent = farmPresent;
    r.filesCopied = farmFiles;
    r.hashVerified = farmHashes;
    r.mcp.alreadyPresent = mcpPresent;
    r.mcp.filesCopied = mcpFiles;
    r.mcp.hashVerified = mcpHashes;
    // Left unset unless asked for. No expected phrase contains the path; its presence can only
    // switch the choice to a "moved aside" kind.
    if (movedAside)
        r.mcp.supersededAt = QStringLiteral("/root/mcp.superseded-1");
    return r;
}

// Goes through toError() so that the rows hold the general Error type, the same one the plain file
// system row uses. The path and the two empty members are the same in each row, so only the kind
// can account for different phrases.
Error staging(ToolStaging::StagingError::Kind kind) { return ToolStaging::StagingError{kind, "/p", {}, {}}.toError(); }

} // namespace

// The closed set of sentences: their texts, how errors map onto refusals and
// how staging reports and doctor states pick their phrases.
class WizardPhraseTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The sentences are written out in full, so a change of wording, punctuation or number format
    // has to be made here too. A counting phrase prints its number inside the sentence; a refusing
    // phrase is the kind's opening followed by the refusal's own fragment.
    void texts_data() {
        QTest::addColumn<WizardPhrase>("phrase");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero files still counted")
            << WizardPhrase::counting(K::copiedFarm, 0)
            << "Copied the farm into the app's support folder; its MCP tools were already there (files copied: 0).";
        // The number is printed as bare digits whatever the locale: 1204 must not become "1,204"
        // or "1.204".
        QTest::newRow("no group separator")
            << WizardPhrase::counting(K::copiedFarmAndMcp, 1204)
            << "Copied the farm and its MCP tools into the app's support folder (files copied: 1204).";
        QTest::newRow("entries") << WizardPhrase::counting(K::fingerprinted, 12)
                                 << "Every copied file matched the app's own fingerprints (entries checked: 12).";
        // The kind supplies "Could not verify: " and the refusal supplies the rest, including the
        // status in brackets.
        QTest::newRow("status in the fragment")
            << WizardPhrase::refusing(K::notVerified, R::httpStatus(500))
            << "Could not verify: the control plane refused the request (HTTP 500).";
        // Status 0 stands for an answer that was not HTTP at all. It has a sentence of its own
        // instead of reading "(HTTP 0)".
        QTest::newRow("no status: not HTTP") << WizardPhrase::refusing(K::notRegistered, R::httpStatus(0))
                                             << "Not registered: the control plane answered, but not in HTTP.";
        // A fragment may run on into a second sentence, so a refusing phrase need not end at the
        // first full stop.
        QTest::newRow("memberships prefix")
            << WizardPhrase::refusing(K::membershipsUnread, R::of(RK::signInFirst))
            << "Your organisation memberships could not be read: no portal session on this Mac. Sign in at stage 3 above; "
               "the control plane answers that session.";
        QTest::newRow("typographic quotes and ellipsis")
            << WizardPhrase::refusing(K::notRegistered, R::of(RK::alreadyRegistered))
            << QString::fromUtf8("Not registered: this Mac already has a machine, a stored credential or an unfinished "
                                 "registration, so nothing was sent. \u201cRegister another machine anyway\u2026\u201d mints a "
                                 "second one.");
        QTest::newRow("arrow") << WizardPhrase::of(K::notRegisteredNoAPIBase)
                               << QString::fromUtf8("Not registered: no Publishing API base is configured (Settings \u2192 "
                                                    "Publishing API (writes)); the machine is registered by the control "
                                                    "plane, not from this Mac.");
        // The busy fragment names no action of its own, so it also reads correctly after "Not
        // saved".
        QTest::newRow("paste busy") << WizardPhrase::refusing(K::notSaved, R::of(RK::busy))
                                    << "Not saved: this Mac is already being registered. Wait for that to finish.";
        QTest::newRow("keep awake cancelled")
            << WizardPhrase::of(K::keepAwakeCancelled)
            << "The administrator prompt was cancelled, so nothing changed. Press Keep awake with the lid closed again and "
               "enter an administrator password.";
        QTest::newRow("restart failed") << WizardPhrase::of(K::restartFailed)
                                        << "The restart did not finish; the system log has the reason.";
    }
    void texts() {
        QFETCH(WizardPhrase, phrase);
        QFETCH(QString, text);
        QCOMPARE(phrase.text(), text);
    }

    // Every phrase has a sentence; refusal-bearing ones end in their fragment.
    void everyPhraseSpeaks() {
        // Walks the enum by number, which relies on copiedFarmAndMcp being its first value,
        // keepAwakeReadFailed its last and the values between them having no gaps. A kind added
        // after the last one is not covered until this bound moves.
        for (int k = int(K::copiedFarmAndMcp); k <= int(K::keepAwakeReadFailed); ++k) {
            // A refusal is handed to each kind, including those that have no place for one.
            // carriesRefusal() then decides whether the ending is checked.
            const WizardPhrase phrase = WizardPhrase::refusing(K(k), R::of(RK::unknown));
            // The number in the failure message is the enumerator's value, the only hint to which
            // kind has no sentence.
            QVERIFY2(!phrase.text().isEmpty(), qPrintable(QString::number(k)));
            // The expected ending starts with the colon and space, so this checks the joint
            // between opening and fragment as well as the fragment.
            if (phrase.carriesRefusal())
                QVERIFY(phrase.text().endsWith(QLatin1String(": the reason is in the system log.")));
        }
        // Fragments follow a colon in the middle of a sentence, so each must start with a
        // lower-case letter. The emptiness test comes first because at(0) needs at least one
        // character. This loop depends on the order of the enum in the same way as the one above.
        for (int k = int(RK::status); k <= int(RK::unknown); ++k)
            QVERIFY(!R::of(RK(k)).text().isEmpty() && R::of(RK(k)).text().at(0).isLower());
    }

    // Kind, refusal status and count each take part in equality. The table tests compare whole
    // phrases, so if one of these were ignored, a wrong status or count would pass there
    // unnoticed.
    void equality() {
        QVERIFY(WizardPhrase::refusing(K::notRegistered, R::httpStatus(409)) !=
                WizardPhrase::refusing(K::notRegistered, R::httpStatus(500)));
        // Same refusal, different kind: the opening alone is enough to make two phrases differ.
        QVERIFY(WizardPhrase::refusing(K::notRegistered, R::httpStatus(409)) !=
                WizardPhrase::refusing(K::notSaved, R::httpStatus(409)));
        QVERIFY(WizardPhrase::counting(K::copiedFarm, 1) != WizardPhrase::counting(K::copiedFarm, 2));
        QCOMPARE(WizardPhrase::of(K::saved), WizardPhrase::of(K::saved));
    }

    // Different error families must meet in one set of refusals. A 401, 403 or 404 gets a refusal
    // of its own whether it came from OrgRegistration or LinkError, while the other statuses
    // tested keep their number.
    void refusalOf_data() {
        QTest::addColumn<Error>("error");
        QTest::addColumn<R>("refusal");
        QTest::newRow("org 401") << OrgRegistration::http(401, "x") << R::of(RK::sessionRefused);
        QTest::newRow("org 403") << OrgRegistration::http(403, "x") << R::of(RK::ownerOnly);
        QTest::newRow("org 404") << OrgRegistration::http(404, "x") << R::of(RK::notFound);
        // A 409 stays a plain status. In this table alreadyRegistered comes only from LinkError's
        // error of that name, not from the status code.
        QTest::newRow("org 409") << OrgRegistration::http(409, "x") << R::httpStatus(409);
        // The message text is lost on the way: only the 400 reaches the refusal.
        QTest::newRow("org 400 local") << OrgRegistration::http(400, "the machine name must be 1–120 characters")
                                       << R::httpStatus(400);
        QTest::newRow("org not HTTP") << OrgRegistration::notHttp() << R::httpStatus(0);
        QTest::newRow("org transport") << OrgRegistration::transport("down") << R::of(RK::unreachable);
        QTest::newRow("org not signed in") << OrgRegistration::notSignedIn() << R::of(RK::signInFirst);
        // An endpoint that cannot be used and a reply that cannot be parsed end in the same
        // refusal.
        QTest::newRow("org bad endpoint") << OrgRegistration::badEndpoint("(empty)") << R::of(RK::unreadable);
        QTest::newRow("org unparseable") << OrgRegistration::unparseable("x") << R::of(RK::unreadable);
        QTest::newRow("link 401") << LinkError::http(401) << R::of(RK::sessionRefused);
        QTest::newRow("link 403") << LinkError::http(403) << R::of(RK::ownerOnly);
        QTest::newRow("link 404") << LinkError::http(404) << R::of(RK::notFound);
        QTest::newRow("link 502") << LinkError::http(502) << R::httpStatus(502);
        QTest::newRow("link not HTTP") << LinkError::notHttp() << R::httpStatus(0);
        QTest::newRow("link unparseable") << LinkError::unparseable("x") << R::of(RK::unreadable);
        QTest::newRow("link transport") << LinkError::transport("x") << R::of(RK::unreachable);
        // What already exists, a machine or an unfinished registration, makes no difference to the
        // refusal, and neither does the name passed along.
        QTest::newRow("link already machine") << LinkError::alreadyRegistered(LinkError::Existing::machine, "m")
                                              << R::of(RK::alreadyRegistered);
        QTest::newRow("link already unfinished") << LinkError::alreadyRegistered(LinkError::Existing::unfinished)
                                                 << R::of(RK::alreadyRegistered);
        QTest::newRow("link other machine") << LinkError::otherMachine("m") << R::of(RK::otherMachine);
        QTest::newRow("link in flight") << LinkError::registrationInFlight() << R::of(RK::busy);
        QTest::newRow("link changed") << LinkError::changedUnderfoot() << R::of(RK::changedUnderfoot);
        QTest::newRow("credential malformed") << machinecredential::error(MachineCredentialError::malformed)
                                              << R::of(RK::malformed);
        // Failing to place the credential and failing to read it back both count as disk trouble,
        // as does the unverified record below. Only a malformed credential is told apart.
        QTest::newRow("credential unplaced") << machinecredential::error(MachineCredentialError::unplaced) << R::of(RK::disk);
        QTest::newRow("credential unreadable") << machinecredential::error(MachineCredentialError::unreadable)
                                               << R::of(RK::disk);
        QTest::newRow("record") << SetupResume::error(SetupResume::ErrorKind::unverified, "x") << R::of(RK::disk);
        // An error from none of the families above must still give a refusal, so the mapping falls
        // back to unknown.
        QTest::newRow("anything else") << Error("cancelled", "QCoro", 1) << R::of(RK::unknown);
    }
    void refusalOf() {
        QFETCH(Error, error);
        QFETCH(R, refusal);
        QCOMPARE(R::of(error), refusal);
    }

    // A report yields two phrases: what was copied, and how the copy was checked. Which halves
    // were newly copied picks the first, with their file counts added up. The second exists only
    // when something was copied, and gives a number only when each copied half has a hash count.
    void stagingReports_data() {
        QTest::addColumn<ToolStaging::Report>("report");
        QTest::addColumn<WizardPhrase>("copied");
        QTest::addColumn<std::optional<WizardPhrase>>("check");
        // With nothing copied there is nothing to check, so the second phrase is absent;
        // notFingerprinted here would be wrong.
        QTest::newRow("both there") << report(true, 0, {}, true, 0, {}, false) << WizardPhrase::of(K::nothingCopied)
                                    << std::optional<WizardPhrase>();
        QTest::newRow("mcp copied, old one moved aside")
            << report(true, 0, {}, false, 3, 3, true) << WizardPhrase::counting(K::copiedMcpMovedAside, 3)
            << std::optional(WizardPhrase::counting(K::fingerprinted, 3));
        QTest::newRow("mcp copied unchecked") << report(true, 0, {}, false, 2, {}, false)
                                              << WizardPhrase::counting(K::copiedMcp, 2)
                                              << std::optional(WizardPhrase::of(K::notFingerprinted));
        // The old MCP tools only matter when the MCP half was copied, so a moved-aside path is
        // ignored here. The missing MCP hash count is ignored for the same reason, and the check
        // still reports 7.
        QTest::newRow("farm copied, moved aside not consulted")
            << report(false, 7, 7, true, 0, {}, true) << WizardPhrase::counting(K::copiedFarm, 7)
            << std::optional(WizardPhrase::counting(K::fingerprinted, 7));
        // Both numbers are sums over the two halves: 7 + 2 = 9 files copied and 7 + 2 = 9 entries
        // checked.
        QTest::newRow("both copied and checked") << report(false, 7, 7, false, 2, 2, false)
                                                 << WizardPhrase::counting(K::copiedFarmAndMcp, 9)
                                                 << std::optional(WizardPhrase::counting(K::fingerprinted, 9));
        // Nine files were copied but only the farm's 7 were checked. Reporting 7 would suggest the
        // copy had been checked, so the phrase says it was not.
        QTest::newRow("both copied, one half checked: never a partial count")
            << report(false, 7, 7, false, 2, {}, true) << WizardPhrase::counting(K::copiedFarmAndMcpMovedAside, 9)
            << std::optional(WizardPhrase::of(K::notFingerprinted));
    }
    void stagingReports() {
        QFETCH(ToolStaging::Report, report);
        QFETCH(WizardPhrase, copied);
        QFETCH(std::optional<WizardPhrase>, check);
        // One call returns both phrases, in the order copied, then check. The overload that takes
        // an Error is tested separately below.
        const auto [c, k] = WizardPhrase::staging(report);
        QCOMPARE(c, copied);
        QCOMPARE(k, check);
    }

    void stagingErrors_data() {
        using S = ToolStaging::StagingError::Kind;
        // Ten staging kinds fold into four phrases, grouped by what went wrong: payload,
        // destination, manifest or race. An error that is not a staging error gets the fifth.
        QTest::addColumn<Error>("error");
        QTest::addColumn<WizardPhrase>("phrase");
        QTest::newRow("no payload") << staging(S::noBundlePayload) << WizardPhrase::of(K::stageNoPayload);
        QTest::newRow("incomplete payload") << staging(S::incompleteBundlePayload) << WizardPhrase::of(K::stageNoPayload);
        QTest::newRow("no mcp") << staging(S::noBundleMcp) << WizardPhrase::of(K::stageNoPayload);
        QTest::newRow("destination incomplete") << staging(S::destinationIncomplete) << WizardPhrase::of(K::stageBlocked);
        QTest::newRow("versioned layout") << staging(S::versionedLayoutBroken) << WizardPhrase::of(K::stageBlocked);
        QTest::newRow("manifest missing file") << staging(S::manifestFileMissing) << WizardPhrase::of(K::stageMismatch);
        QTest::newRow("manifest omits") << staging(S::manifestOmits) << WizardPhrase::of(K::stageMismatch);
        QTest::newRow("hash") << staging(S::hashMismatch) << WizardPhrase::of(K::stageMismatch);
        QTest::newRow("unreadable manifest") << staging(S::unreadableManifest) << WizardPhrase::of(K::stageMismatch);
        QTest::newRow("raced") << staging(S::destinationAppeared) << WizardPhrase::of(K::stageRaced);
        // Built without a staging kind, as a failure from the file system would arrive, so it
        // lands on the general phrase.
        QTest::newRow("file system") << Error("No space left on device") << WizardPhrase::of(K::stageFailed);
    }
    void stagingErrors() {
        QFETCH(Error, error);
        QFETCH(WizardPhrase, phrase);
        QCOMPARE(WizardPhrase::staging(error), phrase);
    }

    // Symbol, colour and sentence follow the state word alone, compared exactly.
    void doctorStates_data() {
        // The three outputs come from two places, SetupWizardModel for symbol and colour and
        // WizardPhrase for the sentence. Testing them in one row keeps them in step when a state
        // is added.
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<WizardPhrase>("phrase");
        // Three symbols serve all the states. Missing, offpath and fail share the warning symbol
        // and colour, so only their sentences tell them apart.
        const QString check = "checkmark.circle.fill", warn = "exclamationmark.triangle.fill", question = "questionmark.circle";
        QTest::newRow("ok") << "ok" << check << QColor(Theme::ready) << WizardPhrase::of(K::itemOK);
        QTest::newRow("missing") << "missing" << warn << QColor(Theme::restarting) << WizardPhrase::of(K::itemMissing);
        QTest::newRow("offpath") << "offpath" << warn << QColor(Theme::restarting) << WizardPhrase::of(K::itemOffPath);
        QTest::newRow("fail") << "fail" << warn << QColor(Theme::restarting) << WizardPhrase::of(K::itemFailed);
        // "unknown" is a state word with its own sentence. It merely looks the same as a word that
        // is not recognised.
        QTest::newRow("unknown") << "unknown" << question << QColor(Theme::textSecondary) << WizardPhrase::of(K::itemUnknown);
        // Close to "fail" but not equal to it, so it counts as unrecognised; the next row shows
        // the same for a difference in case.
        QTest::newRow("failed") << "failed" << question << QColor(Theme::textSecondary) << WizardPhrase::of(K::itemUnrecognised);
        QTest::newRow("OK") << "OK" << question << QColor(Theme::textSecondary) << WizardPhrase::of(K::itemUnrecognised);
        QTest::newRow("empty") << "" << question << QColor(Theme::textSecondary) << WizardPhrase::of(K::itemUnrecognised);
    }
    void doctorStates() {
        QFETCH(QString, state);
        QFETCH(QString, symbol);
        QFETCH(QColor, color);
        QFETCH(WizardPhrase, phrase);
        QCOMPARE(SetupWizardModel::symbol(state), symbol);
        QCOMPARE(SetupWizardModel::color(state), color);
        QCOMPARE(WizardPhrase::doctor(state), phrase);
    }
};

// Runs the tests with a core application only, without a display. The moc include that follows is
// needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(WizardPhraseTest)
#include "WizardPhraseTest.moc"

/*
 * Turns the outcomes of the setup stages into the sentences the user reads. It works in two steps:
 * `Refusal::of`, `staging` and `doctor` sort an error, a staging report or a state word into a
 * kind, and the two `text` methods turn a kind into fixed English. Besides the kind, a phrase's
 * sentence draws only on a count or a nested refusal, so an error's own wording never reaches the
 * screen and several sentences point to the system log instead. A new kind needs its sentence in
 * `text` and, if that sentence uses a count or a refusal, an entry in `carriesCount` or
 * `carriesRefusal`.
 */
#include "setup/WizardPhrase.h"

#include "machinelink/LinkError.h"
#include "machinelink/MachineCredentialError.h"
#include "machinelink/OrgRegistration.h"
#include "machinelink/SetupResume.h"

namespace tovrel {

namespace {

using R = WizardPhrase::Refusal::Kind;
using K = WizardPhrase::Kind;

// Shared by the registration and link errors, so the same HTTP status reads the same whichever of
// them reported it. The three statuses with their own kind drop the number here because their
// sentences spell it out; any other keeps it, so 500 later reads "(HTTP 500).".
WizardPhrase::Refusal byStatus(int status) {
    switch (status) {
    case 401:
        return WizardPhrase::Refusal::of(R::sessionRefused);
    case 403:
        return WizardPhrase::Refusal::of(R::ownerOnly);
    case 404:
        return WizardPhrase::Refusal::of(R::notFound);
    default:
        return WizardPhrase::Refusal::httpStatus(status);
    }
}

// Closes the bracket that `head` must leave open: "(files copied: " with 12 becomes "(files
// copied: 12).". A head that ends any other way gives a broken sentence.
QString counted(const char *head, int count) {
    return QString::fromUtf8(head) + QString::number(count) + QStringLiteral(").");
}

} // namespace

// Asks each error family in turn whether the error is its own, and the first that recognises it
// decides the kind. An error that none of them claims ends as `unknown`.
WizardPhrase::Refusal WizardPhrase::Refusal::of(const Error &error) {
    // The order matters only in that each error belongs to one owner; the
    // detail text never reaches the refusal.
    if (const std::optional<OrgRegistration::ErrorKind> org = OrgRegistration::errorKind(error)) {
        // There is no default label: a kind without a case would leave the switch, go through the
        // checks below and most likely end as `unknown`, rather than be given a wrong reason.
        switch (*org) {
        // `error.code` is read as an HTTP status for the `http` kinds alone; for the other kinds
        // the code plays no part in the choice.
        case OrgRegistration::ErrorKind::http:
            return byStatus(error.code);
        case OrgRegistration::ErrorKind::transport:
            return of(R::unreachable);
        case OrgRegistration::ErrorKind::notSignedIn:
            return of(R::signInFirst);
        case OrgRegistration::ErrorKind::badEndpoint:
        case OrgRegistration::ErrorKind::unparseable:
            return of(R::unreadable);
        }
    }
    if (const std::optional<LinkError::Kind> link = LinkError::kindOf(error)) {
        switch (*link) {
        case LinkError::Kind::http:
            return byStatus(error.code);
        case LinkError::Kind::unparseable:
            return of(R::unreadable);
        case LinkError::Kind::transport:
            return of(R::unreachable);
        case LinkError::Kind::alreadyRegistered:
            return of(R::alreadyRegistered);
        case LinkError::Kind::otherMachine:
            return of(R::otherMachine);
        // Becomes `busy`, which tells the user to wait, unlike `alreadyRegistered`, whose sentence
        // offers to mint a second machine.
        case LinkError::Kind::registrationInFlight:
            return of(R::busy);
        case LinkError::Kind::changedUnderfoot:
            return of(R::changedUnderfoot);
        }
    }
    // `malformed` stays apart because its sentence blames the pasted text and promises that
    // nothing was written. Any other credential error becomes `disk`, whose sentence covers both
    // reading and writing.
    if (const std::optional<MachineCredentialError> credential = machinecredential::errorCase(error))
        return of(*credential == MachineCredentialError::malformed ? R::malformed : R::disk);
    // Only the fact that the setup record failed matters here, not how: the `disk` sentence names
    // the setup record beside the credential file and leaves the details to the log.
    if (SetupResume::errorKind(error))
        return of(R::disk);
    return of(R::unknown);
}

// These sentences start in lower case because `WizardPhrase::text` puts them after a lead-in such
// as "Not saved: ". They bring their own full stop, so the caller must not add one. `status` is
// read for the `status` kind only.
QString WizardPhrase::Refusal::text() const {
    switch (kind) {
    case R::status:
        // Status 0: something answered, but not in HTTP, so nothing refused.
        if (status == 0)
            return QStringLiteral("the control plane answered, but not in HTTP.");
        return QStringLiteral("the control plane refused the request (HTTP ") + QString::number(status) +
               QStringLiteral(").");
    case R::signInFirst:
        return QStringLiteral("no portal session on this Mac. Sign in at stage 3 above; the control plane answers that session.");
    case R::sessionRefused:
        return QStringLiteral("the portal did not accept the session (401). Sign in again.");
    case R::ownerOnly:
        return QStringLiteral("only an owner of that organisation can do this (403); an invited operator's credential is "
                              "minted by their owner.");
    case R::notFound:
        return QStringLiteral("the control plane has no such organisation or machine for this account (404).");
    case R::unreachable:
        return QStringLiteral("the control plane could not be reached. Check this Mac's network and try again.");
    case R::unreadable:
        return QStringLiteral("the control plane's answer could not be read; nothing was changed.");
    case R::alreadyRegistered:
        return QStringLiteral("this Mac already has a machine, a stored credential or an unfinished registration, so "
                              "nothing was sent. \u201cRegister another machine anyway\u2026\u201d mints a second one.");
    case R::busy:
        return QStringLiteral("this Mac is already being registered. Wait for that to finish.");
    case R::malformed:
        return QStringLiteral("that does not look like a machine credential; nothing was written.");
    case R::otherMachine:
        return QStringLiteral("this Mac is set up as a different machine, so a credential for another one was not saved.");
    case R::changedUnderfoot:
        return QStringLiteral("this Mac's credential changed while it was being saved; nothing was written.");
    case R::disk:
        return QStringLiteral("this Mac's credential file or setup record could not be written or read; the system log "
                              "says which.");
    case R::unknown:
        return QStringLiteral("the reason is in the system log.");
    }
    // Reached only by a value that has no case above. Leaving out a default label lets the
    // compiler's switch warning point at a new kind that still lacks a sentence.
    return {};
}

// Must list exactly the kinds whose sentence in `text` is built with `counted`. A counted kind
// left out here falls to the default and reports false, although its sentence does show a number.
bool WizardPhrase::carriesCount() const {
    switch (kind) {
    case K::copiedFarmAndMcp:
    case K::copiedFarm:
    case K::copiedMcp:
    case K::copiedFarmAndMcpMovedAside:
    case K::copiedMcpMovedAside:
    case K::fingerprinted:
        return true;
    default:
        return false;
    }
}

// Must match the four sentences in `text` that end with `refusal.text()`. `notRegisteredNoAPIBase`
// is not among them, since its reason is fixed and part of its own sentence.
bool WizardPhrase::carriesRefusal() const {
    return kind == K::membershipsUnread || kind == K::notRegistered || kind == K::notVerified || kind == K::notSaved;
}

// `count` and `refusal` are read only for the kinds that `carriesCount` and `carriesRefusal` name;
// for the rest, whatever they hold has no effect on the sentence.
QString WizardPhrase::text() const {
    switch (kind) {
    case K::copiedFarmAndMcp:
        return counted("Copied the farm and its MCP tools into the app's support folder (files copied: ", count);
    case K::copiedFarm:
        return counted("Copied the farm into the app's support folder; its MCP tools were already there (files copied: ",
                       count);
    case K::copiedMcp:
        return counted("Copied the MCP tools into the app's support folder, beside the farm already there (files "
                       "copied: ",
                       count);
    case K::copiedFarmAndMcpMovedAside:
        return counted("Copied the farm and its MCP tools into the app's support folder; an incomplete MCP folder was "
                       "moved aside and left there (files copied: ",
                       count);
    case K::copiedMcpMovedAside:
        return counted("Copied the MCP tools into the app's support folder, beside the farm already there; an "
                       "incomplete MCP folder was moved aside and left there (files copied: ",
                       count);
    // The number here is entries checked, not files copied, so it may differ from the count in the
    // sentence it accompanies.
    case K::fingerprinted:
        return counted("Every copied file matched the app's own fingerprints (entries checked: ", count);
    case K::nothingCopied:
        return QStringLiteral("The farm and its MCP tools were already in the app's support folder; nothing was copied.");
    // Means the copy was made but had nothing to be compared with. A comparison that failed is
    // `stageMismatch`, where nothing is installed.
    case K::notFingerprinted:
        return QStringLiteral("This build carries no fingerprints, so the copy was NOT checked.");
    case K::stageNoPayload:
        return QStringLiteral("This build carries no complete set of tools to stage (the executable was built on its "
                              "own, or the bundle's build script did not stage the tools). Nothing was copied.");
    case K::stageBlocked:
        return QStringLiteral("Staging refused: the app's support folder already holds an incomplete copy, and staging "
                              "never overwrites one. Nothing was copied; the system log names what is incomplete.");
    case K::stageMismatch:
        return QStringLiteral("Staging refused: the copied files did not match the app's own fingerprints, so the copy "
                              "is damaged or the app was altered. Nothing was installed.");
    case K::stageRaced:
        return QStringLiteral("Staging refused: the tools appeared in the app's support folder while the copy was in "
                              "flight (another window or install?). Nothing was overwritten.");
    case K::stageFailed:
        return QStringLiteral("Staging did not finish; the system log has the reason. Press Stage again: it copies only "
                              "what is still missing.");
    case K::probeNotRunStaging:
        return QStringLiteral("The check did not run: the tools it runs through are not all on this Mac, and staging "
                              "them from the app refused (stage 1 says why).");
    case K::probeNoFarm:
        return QStringLiteral("The check did not run: no farm is on this Mac yet. Stage the bundled tools (stage 1) first.");
    case K::probeCouldNotRun:
        return QStringLiteral("The check could not be started; the system log has the reason. Stage the bundled tools "
                              "in stage 1 and check that Python 3.12 is installed, then press Probe again.");
    case K::probeUnreadable:
        return QStringLiteral("The farm answered, but not in a form this app reads; its words are in the system log.");
    case K::itemOK:
        return QStringLiteral("Present and working.");
    case K::itemMissing:
        return QStringLiteral("Not found on this Mac.");
    case K::itemOffPath:
        return QStringLiteral("Installed, but outside the folders the farm searches.");
    case K::itemFailed:
        return QStringLiteral("Present, but its check failed.");
    case K::itemUnknown:
        return QStringLiteral("Could not be measured, which is not the same as fine.");
    // For a word that `doctor` has no case for. `itemUnknown` differs: there the farm itself
    // reported that it could not measure the item.
    case K::itemUnrecognised:
        return QStringLiteral("The farm reported a state this app does not recognise.");
    case K::itemNoFix:
        return QStringLiteral("This app has no fix for it; the farm's own description is in the system log.");
    case K::fixFinished:
        return QStringLiteral("The last fix finished; the list above was measured again.");
    case K::fixDidNotFinish:
        return QStringLiteral("The last fix did not finish (the system log has what it said); the list above was "
                              "measured again.");
    // This and the next three join a lead-in to the refusal's own sentence. `notRegistered` with a
    // `busy` refusal reads "Not registered: this Mac is already being registered. Wait for that to
    // finish."
    case K::membershipsUnread:
        return QStringLiteral("Your organisation memberships could not be read: ") + refusal.text();
    case K::notRegistered:
        return QStringLiteral("Not registered: ") + refusal.text();
    case K::notVerified:
        return QStringLiteral("Could not verify: ") + refusal.text();
    case K::notSaved:
        return QStringLiteral("Not saved: ") + refusal.text();
    case K::registered:
        return QStringLiteral("Registered this machine; its credential is stored privately (mode 600) in the app's "
                              "support folder.");
    case K::registeredUnrecorded:
        return QStringLiteral("Registered this machine and stored its credential, but the setup record could not be "
                              "written (the system log says why); relaunching re-checks the real state.");
    // Must stay distinct from `registeredUnrecorded`. There the credential is on disk and only the
    // setup record is missing; here the user has to copy it from the screen, because running setup
    // again will not bring it back.
    case K::registeredNotStored:
        return QStringLiteral("Registered, but the credential could NOT be stored (the system log says why). It is "
                              "shown above: copy it now and use Save a pasted credential; re-running setup cannot "
                              "recover it.");
    case K::notRegisteredNoAPIBase:
        return QStringLiteral("Not registered: no Publishing API base is configured (Settings \u2192 Publishing API "
                              "(writes)); the machine is registered by the control plane, not from this Mac.");
    case K::nothingToVerify:
        return QStringLiteral("Nothing to verify: no stored credential (or it is malformed), so nothing was checked.");
    // An answer rather than a failure: the control plane replied and the machine is not there, so
    // the advice is to register again. When no usable answer came, the kind is `notVerified`, with
    // its refusal.
    case K::verifiedGone:
        return QStringLiteral("The control plane has no such machine in any of this account's organisations: it was "
                              "removed on the portal, or belongs to another organisation. Register a new machine; the "
                              "old one cannot be brought back from here.");
    case K::saved:
        return QStringLiteral("Saved privately (mode 600) in the app's support folder. Keep the original paste "
                              "somewhere safe: the control plane never shows the secret again.");
    case K::savedUnrecorded:
        return QStringLiteral("Saved privately (mode 600) in the app's support folder, but the setup record could not "
                              "say so (the system log says why). Keep the original paste somewhere safe.");
    case K::installed:
        return QStringLiteral("Install finished. The phone service now starts at every login.");
    case K::installedMovedAside:
        return QStringLiteral("Install finished. A previous farm directory was moved aside, inside the app's support "
                              "folder, and left there.");
    case K::restarted:
        return QStringLiteral("The phone service restarted; the portal gate re-ran against the current config.");
    case K::restartFailed:
        return QStringLiteral("The restart did not finish; the system log has the reason.");
    case K::keepAwakeSet:
        return QStringLiteral("macOS applied the setting; the reading below is the verdict.");
    // Kept apart from `keepAwakeFailed` because a cancelled prompt is the user's own choice: the
    // sentence can say that nothing changed and has no need of the log.
    case K::keepAwakeCancelled:
        return QStringLiteral("The administrator prompt was cancelled, so nothing changed. Press Keep awake with the lid "
                              "closed again and enter an administrator password.");
    case K::keepAwakeFailed:
        return QStringLiteral("The setting did not finish; the system log has the reason. Press Keep awake with the lid "
                              "closed to try again.");
    case K::keepAwakeReadFailed:
        return QStringLiteral("The current power setting could not be read; the system log has the reason. Press "
                              "Re-check to try again.");
    }
    return {};
}

// The first phrase says what was copied, the second whether the copy was checked. The report's own
// fields describe the farm and `report.mcp` the MCP tools, so the two `alreadyPresent` flags give
// the four cases below.
std::pair<WizardPhrase, std::optional<WizardPhrase>> WizardPhrase::staging(const ToolStaging::Report &report) {
    const ToolStaging::Part &mcp = report.mcp;
    // Shows only in the cases where the MCP tools were copied; when they were already present, the
    // flag is not looked at.
    const bool movedAside = mcp.supersededAt.has_value();
    // Tests whether a number is there, not its value: a check that covered 0 entries still reads
    // as fingerprinted, and only a missing number reads as not checked.
    const auto check = [](const std::optional<int> &entries) {
        return entries ? counting(K::fingerprinted, *entries) : of(K::notFingerprinted);
    };
    // Without a copy there is nothing to check, so the second phrase is left out instead of saying
    // that the check was not made.
    if (report.alreadyPresent && mcp.alreadyPresent)
        return {of(K::nothingCopied), std::nullopt};
    // Only the MCP tools were copied, so both the file count and the fingerprint count come from
    // `mcp` alone. The farm's numbers would describe a copy that did not take place.
    if (report.alreadyPresent)
        return {counting(movedAside ? K::copiedMcpMovedAside : K::copiedMcp, mcp.filesCopied), check(mcp.hashVerified)};
    if (mcp.alreadyPresent)
        return {counting(K::copiedFarm, report.filesCopied), check(report.hashVerified)};
    // Both halves copied: a fingerprint count only when both were checked,
    // never a partial one.
    const std::optional<int> both = report.hashVerified && mcp.hashVerified
                                        ? std::optional<int>(*report.hashVerified + *mcp.hashVerified)
                                        : std::nullopt;
    // With 40 farm files and 5 MCP files, and 38 and 4 entries checked, the phrases show 45 files
    // copied and 42 entries checked. Had only the farm been checked, the second would be
    // `notFingerprinted`, not 38.
    return {counting(movedAside ? K::copiedFarmAndMcpMovedAside : K::copiedFarmAndMcp,
                     report.filesCopied + mcp.filesCopied),
            check(both)};
}

// Groups the staging errors by what the user can do about them: the app carries no complete tools,
// the support folder is in the way, the fingerprints do not agree, or something else got there
// first.
WizardPhrase WizardPhrase::staging(const Error &error) {
    using S = ToolStaging::StagingError::Kind;
    // An error that does not come from staging itself has no kind here and gets the general
    // sentence, which sends the user to the log and to Stage again.
    const std::optional<S> kind = ToolStaging::StagingError::kindOf(error);
    if (!kind)
        return of(K::stageFailed);
    switch (*kind) {
    case S::noBundlePayload:
    case S::incompleteBundlePayload:
    case S::noBundleMcp:
        return of(K::stageNoPayload);
    case S::destinationIncomplete:
    case S::versionedLayoutBroken:
        return of(K::stageBlocked);
    // A manifest that cannot be read or leaves something out counts as a mismatch, just like a
    // wrong hash. It must not become `notFingerprinted`, which belongs to a copy that went through
    // without a check.
    case S::manifestFileMissing:
    case S::manifestOmits:
    case S::hashMismatch:
    case S::unreadableManifest:
        return of(K::stageMismatch);
    case S::destinationAppeared:
        return of(K::stageRaced);
    }
    return of(K::stageFailed);
}

// Matches the farm's word exactly, including case: "ok" gives `itemOK`, while "OK" falls through
// to `itemUnrecognised`. A state the farm adds later is therefore shown as unrecognised and never
// as working.
WizardPhrase WizardPhrase::doctor(const QString &state) {
    if (state == QLatin1String("ok"))
        return of(K::itemOK);
    if (state == QLatin1String("missing"))
        return of(K::itemMissing);
    if (state == QLatin1String("offpath"))
        return of(K::itemOffPath);
    if (state == QLatin1String("fail"))
        return of(K::itemFailed);
    if (state == QLatin1String("unknown"))
        return of(K::itemUnknown);
    return of(K::itemUnrecognised);
}

} // namespace tovrel

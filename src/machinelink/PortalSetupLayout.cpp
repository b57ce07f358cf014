/*
 * Turns one snapshot of the setup state into everything the section displays, without touching the
 * disk, the widgets or the model. The function of() picks one of three shapes (already set up,
 * fresh mode, existing account) and adds the stage line shared by the last two. The static
 * sentence functions and toneOf() supply texts and tones. An empty string, an unset owner or
 * Action::none in the result means that the row or button is absent, so a field left at its
 * default hides something.
 */
#include "machinelink/PortalSetupLayout.h"

#include "core/ShownText.h"

namespace tovrel {

using Kind = OwnerBootstrapStage::Kind;

// The sentence promises that nothing was written, so it fits only a refusal made before the first
// write, as in PortalSetupSection::bindSignedIn().
QString PortalSetupLayout::otherProject(const QString &name) {
    return QStringLiteral("This farm's portal verifies sign-ins against another project (") + ShownText::inSentence(name) +
           QStringLiteral("), so your Tovrel account cannot own it. Nothing was written.");
}

// No gaps give an empty string, which hides the row. Two gaps A and B read "... until these are
// set: A, B." followed by where each kind of gap is filled.
QString PortalSetupLayout::gapsSentence(const QStringList &gaps, const QString &secretsPath) {
    if (gaps.isEmpty())
        return QString();
    return QStringLiteral("The portal's gate will still refuse until these are set: ") + gaps.join(QStringLiteral(", ")) +
           QStringLiteral(". The owner allowlist is written by setup; the rest belong in ") + secretsPath +
           QLatin1Char('.');
}

// The sentence follows from the stage alone; `email` and `host` matter only to the stages that
// tell the owner what to do next.
QString PortalSetupLayout::stageSentence(const OwnerBootstrapStage &stage, const QString &email, const QString &host) {
    switch (stage.kind) {
    case Kind::failed:
        return stage.text;
    case Kind::idle:
        return QString();
    case Kind::creatingAccount:
        return QStringLiteral("Creating the owner account\u2026");
    case Kind::writingAllowlist:
        return QStringLiteral("Writing the operator allowlist\u2026");
    case Kind::restartingFarm:
        return QStringLiteral("Restarting the farm so the portal gate re-runs\u2026");
    case Kind::awaitingEmailConfirmation:
        return QStringLiteral("The allowlist is written and the farm restarted. This Supabase project emails a "
                              "confirmation link first: confirm ") +
               ShownText::inSentence(email) + QStringLiteral(", then sign in on the portal and invite your VAs.");
    case Kind::awaitingPortalSignUp:
        return QStringLiteral("Done. The portal's identity and the owner allowlist are written and the farm restarted. "
                              "Now create your account at ") +
               host + QStringLiteral(" with ") + ShownText::inSentence(email) + QStringLiteral(", if you have not already.");
    case Kind::done:
        return QStringLiteral("Done. The portal gate passes on the next start \u2014 sign in on ") + host +
               QStringLiteral(" as ") + ShownText::inSentence(email) +
               QStringLiteral(" and invite your VAs from the Team page.");
    case Kind::emailExists:
        return QStringLiteral("That email already has an account in this Supabase project. If it is yours, bind it as "
                              "the owner account; then sign in on the portal with its password.");
    }
    // Reached only by a value outside the enum. Having no default in the switch lets the compiler
    // warn when a new Kind has no sentence.
    return QString();
}

namespace {

// The default takes idle and the three busy stages. A new Kind also lands there without a compiler
// warning, unlike in stageSentence().
PortalSetupLayout::Tone toneOf(Kind kind) {
    switch (kind) {
    case Kind::failed:
        return PortalSetupLayout::Tone::quarantined;
    case Kind::awaitingEmailConfirmation:
    case Kind::awaitingPortalSignUp:
    case Kind::done:
        return PortalSetupLayout::Tone::ready;
    case Kind::emailExists:
        return PortalSetupLayout::Tone::restarting;
    default:
        return PortalSetupLayout::Tone::secondary;
    }
}

} // namespace

PortalSetupLayout PortalSetupLayout::of(const Inputs &in) {
    PortalSetupLayout out;
    // Once this section's own run has started, its stage line stays on
    // screen (with the restart's outcome) even though the allowlist now exists.
    if (in.allowlistExists && in.stage.kind == Kind::idle) {
        out.setUp = true;
        out.intro = QStringLiteral("The portal's operator allowlist exists \u2014 it is set up. Manage the team on ") +
                    in.portalHost + QStringLiteral("'s Team page.");
        // Leaves the other fields at their defaults, so the main button, the link, the stage line
        // and the mode button are all absent.
        return out;
    }
    const bool busy = in.stage.busy();
    const bool signedIn = !in.signedInEmail.isEmpty();
    const QString setUpFresh = QStringLiteral("Set up fresh configuration");
    const QString working = QStringLiteral("Setting up\u2026");

    if (in.freshMode) {
        out.intro = QStringLiteral("No existing configuration needed. Setup writes the portal's public identity and the "
                                   "owner allowlist from the values built into this app. Create your account at ") +
                    in.portalHost + QStringLiteral(" with the email below if you have not already.");
        out.gaps = gapsSentence(in.gaps, in.secretsPath);
        // While busy only the title changes and the button is disabled; the action stays set,
        // because Action::none would make the button disappear in the middle of a run.
        out.actionTitle = busy ? working : setUpFresh;
        if (signedIn) {
            out.owner = in.signedInEmail;
            // A signed-in owner takes the same action in both modes: bindSignedIn() confirms the
            // account first and then decides by the farm's project whether to bind or to write a
            // fresh configuration.
            out.action = Action::bindSignedIn;
            out.actionEnabled = !busy;
        } else {
            out.emailField = true;
            out.action = Action::runFresh;
            // Not trimmed here: an address of blanks is refused by the writer,
            // whose sentence then says why.
            out.actionEnabled = !busy && !in.email.isEmpty();
        }
        // Any stage other than idle, a failure included, removes the mode button here. The other
        // branch keeps it and only disables it while busy.
        if (in.stage.kind == Kind::idle) {
            out.modeTitle = QStringLiteral("Use an existing Supabase config instead");
            out.modeEnabled = true;
        }
    } else {
        out.intro = QStringLiteral("The portal stays down until its operator allowlist exists \u2014 that is the farm's "
                                   "fail-closed gate, and it is correct. The person who installed this app is the "
                                   "owner: set the portal up as your Tovrel account and the gate will pass.");
        if (signedIn) {
            out.owner = in.signedInEmail;
            out.gaps = gapsSentence(in.gaps, in.secretsPath);
            out.action = Action::bindSignedIn;
            out.actionTitle = busy ? working : QStringLiteral("Set up the portal as ") + in.signedInEmail;
            out.actionEnabled = !busy;
        } else {
            // The action stays none, so a signed-out user has no main button in this mode; the
            // sign-up link and the mode button below are the ways on.
            out.signInHint = QStringLiteral("Sign in to Tovrel first (Settings \u2192 Account).");
        }
        out.linkTitle = QStringLiteral("No account yet? Create your account at ") + in.portalHost;
        out.modeTitle = QStringLiteral("New here? Set up fresh \u2014 create the account on the portal");
        out.modeEnabled = !busy;
    }
    out.spinner = busy;
    // The bound address wins over the typed one, so editing the field after a run does not change
    // whom the sentence names: bound to A with B typed, it says A.
    out.stageText = stageSentence(in.stage, in.boundEmail.value_or(in.email), in.portalHost);
    out.stageTone = toneOf(in.stage.kind);
    out.bindButton = in.stage.kind == Kind::emailExists;
    return out;
}

} // namespace tovrel

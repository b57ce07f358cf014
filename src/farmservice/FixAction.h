#pragma once

#include "FarmDoctorReport.h"
#include "RepairSettings.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace tovrel {

// The Homebrew formulas a repair installs, in this order.
enum class BrewFormula { androidPlatformTools, libimobiledevice, ffmpeg, cloudflared };
// The global npm packages a repair installs: the go-ios tool.
enum class NpmPackage { goIOS };
// The Python versions a repair installs with uv.
enum class PythonVersion { v3_12 };
// The tool folders a repair adds to the login shell's search path, in this order.
enum class ToolDir { localBin, nodeBin, npmGlobalBin, homebrewBin, usrLocalBin };

// "android-platform-tools", "libimobiledevice", "ffmpeg", "cloudflared".
QString rawValue(BrewFormula formula);
// Exactly one of the four names above; none for any other text.
std::optional<BrewFormula> brewFormula(const QString &raw);
// The go-ios tool's npm package name.
QString rawValue(NpmPackage package, const RepairSettings &settings = RepairSettings::built());
// "3.12".
QString rawValue(PythonVersion version);
// "<home>/.local/bin", "<home>/node/bin", "<home>/npm-global/bin",
// "/opt/homebrew/bin", "/usr/local/bin".
QString folder(ToolDir dir, const QString &home);

// One repair: a closed set of actions, each running fixed programs with fixed
// arguments. A command line the farm suggests is only ever compared with the
// lines these actions stand for; it is never run.
struct FixAction {
    enum class Kind { brew, addToPath, guidance, farmInstaller, npmGlobal, python, xcodeTools, unsupported };

    Kind kind = Kind::unsupported;
    // Only the payload of the kind is set; the others keep their defaults, so
    // two actions are equal when kind and payload are.
    BrewFormula formula = BrewFormula::androidPlatformTools;
    ToolDir dir = ToolDir::localBin;
    QString text; // guidance
    NpmPackage package = NpmPackage::goIOS;
    PythonVersion version = PythonVersion::v3_12;

    static FixAction brew(BrewFormula formula);
    static FixAction addToPath(ToolDir dir);
    static FixAction guidance(QString text);
    static FixAction farmInstaller() { return of(Kind::farmInstaller); }
    static FixAction npmGlobal(NpmPackage package);
    static FixAction python(PythonVersion version);
    static FixAction xcodeTools() { return of(Kind::xcodeTools); }
    static FixAction unsupported() { return of(Kind::unsupported); }

    // The twelve suggested lines this version recognises, each with its action.
    static QMap<QString, FixAction> known(const QString &home, const RepairSettings &settings = RepairSettings::built());
    // A shell-like split that refuses rather than guesses: quoting, blanks and
    // nothing else. None when the line holds anything a shell would expand,
    // redirect, chain or glob, or an unterminated quote.
    static std::optional<QStringList> words(const QString &line);
    // A known line (exactly, after trimming blanks), or "sh" with one absolute
    // ".../launchd/install.sh" (the farm's installer, whose path is dropped);
    // none for anything else.
    static std::optional<FixAction> parse(const QString &line, const QString &home,
                                          const RepairSettings &settings = RepairSettings::built());
    // The repair of a failed doctor item; none for an item that passed.
    // Callers that must act take unsupported() for none.
    static std::optional<FixAction> forItem(const FarmDoctorReport::Item &item, const QString &home,
                                            const RepairSettings &settings = RepairSettings::built());

    // `echo 'export PATH="<folder>:$PATH"' >> ~/.zshrc`.
    static QString pathLine(const QString &folder);
    // "curl -LsSf <address> | sh && ~/.local/bin/uv python install 3.12 --default --preview".
    static QString uvLine(const QString &installerURL);

    bool operator==(const FixAction &) const = default;

private:
    static FixAction of(Kind kind) {
        FixAction a;
        a.kind = kind;
        return a;
    }
};

} // namespace tovrel

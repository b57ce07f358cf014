/*
 * Translates the repair lines of a doctor report into a closed set of typed actions; no command is
 * run here. An item's fix line is compared as a whole with the lines built by known(), and only
 * the farm installer's line is recognised by its shape, through words(). Any other fix line
 * becomes an unsupported action. The expected lines come from the same helpers that hold the
 * package names and folders, so changing a helper also changes which lines are accepted.
 */
#include "FixAction.h"

#include "Blanks.h"

namespace tovrel {

namespace {

// A new formula must be added here as well as to rawValue(); otherwise its install line is not
// recognised and brewFormula() does not find it.
constexpr BrewFormula allFormulas[] = {BrewFormula::androidPlatformTools, BrewFormula::libimobiledevice,
                                       BrewFormula::ffmpeg, BrewFormula::cloudflared};
// Each folder listed here gives known() one more accepted PATH line.
constexpr ToolDir allDirs[] = {ToolDir::localBin, ToolDir::nodeBin, ToolDir::npmGlobalBin, ToolDir::homebrewBin,
                               ToolDir::usrLocalBin};

// Characters that make a shell do more than run one program with words.
bool refusedOutsideQuotes(QChar c) {
    // Applies outside quotes only. The newline is in the list because it would begin a second
    // command.
    static const QString refused = QStringLiteral("$`\\|&;<>(){}*?[]~#!\n");
    return refused.contains(c);
}

} // namespace

QString rawValue(BrewFormula formula) {
    switch (formula) {
    case BrewFormula::androidPlatformTools:
        return QStringLiteral("android-platform-tools");
    case BrewFormula::libimobiledevice:
        return QStringLiteral("libimobiledevice");
    case BrewFormula::ffmpeg:
        return QStringLiteral("ffmpeg");
    case BrewFormula::cloudflared:
        return QStringLiteral("cloudflared");
    }
    // Reached only by a value outside the enumerators. Leaving out a default case lets the
    // compiler warn when a new one is not handled.
    return {};
}

std::optional<BrewFormula> brewFormula(const QString &raw) {
    for (const BrewFormula formula : allFormulas)
        if (rawValue(formula) == raw)
            return formula;
    return std::nullopt;
}

// The package name comes from the settings, so the npm line that known() accepts changes with
// them.
QString rawValue(NpmPackage, const RepairSettings &settings) { return settings.goIOSPackage; }

QString rawValue(PythonVersion) { return QStringLiteral("3.12"); }

QString folder(ToolDir dir, const QString &home) {
    switch (dir) {
    case ToolDir::localBin:
        return home + QStringLiteral("/.local/bin");
    case ToolDir::nodeBin:
        return home + QStringLiteral("/node/bin");
    case ToolDir::npmGlobalBin:
        return home + QStringLiteral("/npm-global/bin");
    case ToolDir::homebrewBin:
        return QStringLiteral("/opt/homebrew/bin");
    case ToolDir::usrLocalBin:
        return QStringLiteral("/usr/local/bin");
    }
    return {};
}

FixAction FixAction::brew(BrewFormula formula) {
    FixAction a = of(Kind::brew);
    a.formula = formula;
    return a;
}

FixAction FixAction::addToPath(ToolDir dir) {
    FixAction a = of(Kind::addToPath);
    a.dir = dir;
    return a;
}

FixAction FixAction::guidance(QString text) {
    FixAction a = of(Kind::guidance);
    a.text = std::move(text);
    return a;
}

FixAction FixAction::npmGlobal(NpmPackage package) {
    FixAction a = of(Kind::npmGlobal);
    a.package = package;
    return a;
}

FixAction FixAction::python(PythonVersion version) {
    FixAction a = of(Kind::python);
    a.version = version;
    return a;
}

// For "/opt/homebrew/bin" the line is echo 'export PATH="/opt/homebrew/bin:$PATH"' >> ~/.zshrc.
// The single quotes keep $PATH unexpanded until zsh reads the file.
QString FixAction::pathLine(const QString &folder) {
    return QStringLiteral("echo 'export PATH=\"") + folder + QStringLiteral(":$PATH\"' >> ~/.zshrc");
}

QString FixAction::uvLine(const QString &installerURL) {
    return QStringLiteral("curl -LsSf ") + installerURL +
           QStringLiteral(" | sh && ~/.local/bin/uv python install 3.12 --default --preview");
}

// Rebuilt for each call because home and the settings shape the keys. A line has to equal a key
// character for character, so even a doubled space inside it prevents a match.
QMap<QString, FixAction> FixAction::known(const QString &home, const RepairSettings &settings) {
    QMap<QString, FixAction> lines;
    lines.insert(QStringLiteral("xcode-select --install"), xcodeTools());
    lines.insert(uvLine(settings.uvInstallerURL), python(PythonVersion::v3_12));
    for (const BrewFormula formula : allFormulas)
        lines.insert(QStringLiteral("brew install ") + rawValue(formula), brew(formula));
    lines.insert(QStringLiteral("npm install -g ") + rawValue(NpmPackage::goIOS, settings), npmGlobal(NpmPackage::goIOS));
    for (const ToolDir dir : allDirs)
        lines.insert(pathLine(folder(dir, home)), addToPath(dir));
    return lines;
}

// Splits a line as a shell would, but gives none for whatever would need more than splitting.
// Neighbouring pieces join into one word: a'b c'"d" becomes the single word "ab cd".
std::optional<QStringList> FixAction::words(const QString &line) {
    QStringList out;
    QString word;
    // Kept apart from the word's text so that '' yields an empty word while a run of blanks yields
    // none.
    bool started = false;
    QChar quote; // null outside quotes
    for (const QChar c : line) {
        if (quote == QLatin1Char('\'')) {
            if (c == QLatin1Char('\''))
                quote = QChar();
            else
                word.append(c);
        } else if (quote == QLatin1Char('"')) {
            // A shell still treats these three specially inside double quotes, so copying them
            // literally would give a different word from the one it sees.
            if (c == QLatin1Char('$') || c == QLatin1Char('`') || c == QLatin1Char('\\'))
                return std::nullopt;
            if (c == QLatin1Char('"'))
                quote = QChar();
            else
                word.append(c);
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            started = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (started)
                out.append(word);
            word.clear();
            started = false;
        } else if (refusedOutsideQuotes(c)) {
            return std::nullopt;
        } else {
            word.append(c);
            started = true;
        }
    }
    // The line ended inside a quote, so its last word is incomplete.
    if (!quote.isNull())
        return std::nullopt;
    if (started)
        out.append(word);
    return out;
}

std::optional<FixAction> FixAction::parse(const QString &line, const QString &home, const RepairSettings &settings) {
    const QString trimmed = Blanks::trimmed(line);
    const QMap<QString, FixAction> lines = known(home, settings);
    // Comes before the splitting because some known lines, such as the PATH line with its ">>",
    // contain characters that words() refuses.
    if (const auto found = lines.constFind(trimmed); found != lines.cend())
        return *found;
    const std::optional<QStringList> split = words(trimmed);
    // Splitting allows a quoted path with blanks, as in sh "/opt/my farm/launchd/install.sh". The
    // path serves only to recognise the line; it is not passed to the returned action.
    if (split && split->size() == 2 && split->at(0) == QLatin1String("sh") && split->at(1).startsWith(QLatin1Char('/')) &&
        split->at(1).endsWith(QLatin1String("/launchd/install.sh")))
        return farmInstaller();
    return std::nullopt;
}

std::optional<FixAction> FixAction::forItem(const FarmDoctorReport::Item &item, const QString &home,
                                            const RepairSettings &settings) {
    if (item.ok)
        return std::nullopt;
    // A given fix line takes precedence over the item's state and name, and one that is not
    // recognised ends as unsupported without trying the guidance below.
    if (!item.fix.isEmpty())
        return parse(item.fix, home, settings).value_or(unsupported());
    // Tested before the names, so a farm payload that could not be checked leads to "check again"
    // and not to advice to install it.
    if (item.state == QLatin1String("unknown"))
        return guidance(QStringLiteral("Tovrel couldn't check ") + item.name +
                        QStringLiteral(" just now. Check again in a minute; if it stays unknown, restart this Mac."));
    if (item.name == QLatin1String("farm payload"))
        return guidance(QStringLiteral("The farm isn't installed on this Mac yet. Install it from Settings, then check again."));
    if (item.name == QLatin1String("WDA wizard prerequisites"))
        return guidance(QStringLiteral("Open WDA Setup and follow its steps — it builds and installs what this Mac is "
                                       "missing for iPhones."));
    return unsupported();
}

} // namespace tovrel

/*
 * Finds out which of the farm and MCP halves a root lacks, makes fresh copies of those, verifies
 * them and only then renames them into place. Refusals that can be decided by looking alone come
 * first and leave the root untouched. The renames come last, after one more look at the
 * destinations, so a bad MCP copy also keeps the farm copy from going live. When a manifest is
 * given, its entries are divided between the halves by the start of their paths, and each copied
 * half is verified against its own share.
 */
#include "ToolStaging.h"

#include "FarmDaemon.h"
#include "FarmLayout.h"

#include "core/FileDigest.h"
#include "platform/FileOps.h"

#include <QFile>
#include <QStringDecoder>

#include <dirent.h>
#include <sys/stat.h>

namespace tovrel::ToolStaging {

const QString StagingError::domain = QStringLiteral("ToolStaging");

namespace {

using FarmLayout::child;
const QString &farmctlName = FarmLayout::farmctl;
const QString &installerName = FarmLayout::installer;
const QString &mcpScriptName = FarmLayout::mcpScript;

// For refusals that carry no digests; verify() builds the hashMismatch error itself because that
// one needs both.
Error refuse(StagingError::Kind kind, QString path = {}) { return StagingError{kind, std::move(path), {}, {}}.toError(); }

bool isHorizontalSpace(char32_t c) {
    // Narrower than QChar::isSpace, which also accepts a carriage return: with that test, trimming
    // would strip the return from the end of a manifest path.
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

std::u32string trimmedHorizontal(std::u32string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && isHorizontalSpace(text[begin]))
        ++begin;
    while (end > begin && isHorizontalSpace(text[end - 1]))
        --end;
    return std::u32string(text.substr(begin, end - begin));
}

bool isHexDigit(char32_t c) {
    return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
}

QString fromUcs4(const std::u32string &text) { return QString::fromUcs4(text.data(), qsizetype(text.size())); }

// Descends only into real folders: lstat reports a link as the link itself, so a linked folder is
// neither counted nor entered, and a cycle of links cannot trap the walk. A folder that cannot be
// opened adds 0, and an entry that cannot be examined is skipped.
int countIn(const QByteArray &folder) {
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return 0;
    int count = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray path = folder + '/' + name;
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0)
            continue;
        if (S_ISREG(st.st_mode))
            ++count;
        else if (S_ISDIR(st.st_mode))
            count += countIn(path);
    }
    ::closedir(dir);
    return count;
}

// Removes the fresh copies on every way out; after their renames they are
// gone already.
struct FreshCopies {
    // A set path means a copy was made for that half. stage() relies on this too when it decides
    // which halves to look at again, count and rename.
    std::optional<QString> farm;
    std::optional<QString> mcp;
    ~FreshCopies() {
        for (const std::optional<QString> &copy : {farm, mcp})
            if (copy)
                FileOps::removeTree(*copy);
    }
};

} // namespace

QString StagingError::description() const {
    switch (kind) {
    case Kind::noBundlePayload:
        return QStringLiteral("This build carries no farm payload to stage (no farmctl.py under %1) — the app was built "
                              "on its own rather than as a bundle, or the bundle's build.sh did not stage the farm. "
                              "Nothing was copied.")
            .arg(path);
    case Kind::incompleteBundlePayload:
        return QStringLiteral("The bundled farm payload at %1 is incomplete (missing launchd/install.sh) — staging "
                              "refused; nothing was copied.")
            .arg(path);
    case Kind::noBundleMcp:
        return QStringLiteral("This build carries no mcp payload beside its farm (no kestrelgrove_mcp.py under %1) — the "
                              "farm imports it from beside the farm directory, so a farm staged without it fails its "
                              "first probe. Staging refused; nothing was copied.")
            .arg(path);
    case Kind::destinationIncomplete:
        return QStringLiteral("%1 already exists but is not a complete farm (farmctl.py or launchd/install.sh missing). "
                              "Staging refused — it never overwrites an existing directory; repair or remove that "
                              "layout yourself.")
            .arg(path);
    case Kind::versionedLayoutBroken:
        return QStringLiteral("A versioned farm layout is present but its %1 symlink does not resolve to a complete "
                              "farm. Staging refused — repair or remove the versioned layout first; staging a flat copy "
                              "beside it would split the farm in two.")
            .arg(path);
    case Kind::manifestFileMissing:
        return QStringLiteral("The bundle's farm.sha256 names %1, which is not in the staged payload — staging refused "
                              "(the bundle and its manifest disagree).")
            .arg(path);
    case Kind::manifestOmits:
        return QStringLiteral("The bundle's farm.sha256 has no entry for %1 — staging refused rather than landing that "
                              "file unverified beside verified ones.")
            .arg(path);
    case Kind::hashMismatch:
        // The three-argument arg() fills the places in one pass, so a "%2" that happens to be part
        // of the path is not replaced by a digest.
        return QStringLiteral("%1 FAILED hash verification (expected %2, staged bytes hash %3) — the copy is corrupt or "
                              "the bundle was tampered with. Staging refused; nothing was installed.")
            .arg(path, expected, actual);
    case Kind::destinationAppeared:
        return QStringLiteral("%1 appeared while the copy was in flight — staging refused, and the staged copy was "
                              "discarded rather than renamed over it.")
            .arg(path);
    case Kind::unreadableManifest:
        return QStringLiteral("The bundle's farm.sha256 is present but no line in it parses as a `shasum -a 256` "
                              "manifest — staging refused rather than staging unverified.");
    }
    return {};
}

std::optional<StagingError::Kind> StagingError::kindOf(const Error &error) {
    // The range test needs noBundlePayload to stay the first kind and unreadableManifest the last;
    // a kind added after it would not be recognised here.
    if (error.domain != domain || error.code < int(Kind::noBundlePayload) || error.code > int(Kind::unreadableManifest))
        return std::nullopt;
    return Kind(error.code);
}

std::optional<QMap<QString, QString>> parseManifest(const QByteArray &bytes) {
    // Stateless makes a character cut off at the end of the bytes count as an error instead of
    // being held back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    QMap<QString, QString> entries;
    // Only a line feed ends a line: a carriage return stays part of the line
    // (and so of its path, which then never verifies).
    for (const QString &piece : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Whole code points, so that the fixed positions below count characters and not halves of
        // surrogate pairs.
        const QList<uint> codes = piece.toUcs4();
        const std::u32string line = trimmedHorizontal(std::u32string_view(reinterpret_cast<const char32_t *>(codes.constData()), size_t(codes.size())));
        if (line.empty())
            continue;
        // The shortest entry is 64 digits, one separator and a path of one character: 64 + 1 + 1 =
        // 66. A shorter line that is not blank makes the whole manifest unreadable.
        if (line.size() < 66)
            return std::nullopt;
        for (size_t i = 0; i < 64; ++i)
            if (!isHexDigit(line[i]))
                return std::nullopt;
        if (!QChar::isSpace(line[64]))
            return std::nullopt;
        // Index 64 is the separator and the path starts at 65. With the usual two blanks the
        // second is still in front of the path, and trimming removes it.
        const QString path = fromUcs4(trimmedHorizontal(std::u32string_view(line).substr(65)));
        // A repeated path refuses the manifest, since the map could hold only one of the two
        // digests.
        if (path.isEmpty() || entries.contains(path))
            return std::nullopt;
        // The digest keeps its letter case for the mismatch message; verify() lowers it for the
        // comparison.
        entries.insert(path, fromUcs4(line.substr(0, 64)));
    }
    // Input made of blank lines gives an empty map here, not none; stage() refuses both.
    return entries;
}

Result<int> verify(const QMap<QString, QString> &entries, const QString &inside, const QString &requiring,
                   const QString &staged) {
    const QString prefix = inside + QLatin1Char('/');
    // The map is sorted by path, so of several bad entries the first in that order is the one
    // reported.
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const QString &path = it.key();
        if (!path.startsWith(prefix))
            return refuse(StagingError::Kind::manifestFileMissing, path);
        // With "farm" as `inside`, "farm/launchd/install.sh" is looked up as "launchd/install.sh"
        // in the copy. Two dots anywhere refuse the entry, even within a name such as "a..b", so
        // no listed path can step up out of the copy.
        const QString relative = path.mid(prefix.size());
        if (relative.isEmpty() || relative.startsWith(QLatin1Char('/')) || relative.contains(QStringLiteral("..")))
            return refuse(StagingError::Kind::manifestFileMissing, path);
        // What a listed name stands for in the staged copy (a link, say) is
        // never waited on: a FIFO would hold staging, and a device would
        // never end.
        const std::optional<FileDigest> actual = FileDigest::of(child(staged, relative));
        if (!actual)
            return refuse(StagingError::Kind::manifestFileMissing, path);
        // Only the manifest's digest is lowered, which relies on FileDigest giving lower-case hex.
        if (actual->sha256 != it.value().toLower())
            return StagingError{StagingError::Kind::hashMismatch, path, it.value(), actual->sha256}.toError();
    }
    // An empty set of entries passes the loop without a check, so this is what refuses a manifest
    // that says nothing about this half.
    if (!entries.contains(prefix + requiring))
        return refuse(StagingError::Kind::manifestOmits, prefix + requiring);
    return int(entries.size());
}

int countRegularFiles(const QString &folder) { return countIn(QFile::encodeName(folder)); }

Result<Report> stage(const QString &root, const QString &payload, const std::optional<QByteArray> &manifestData,
                     const Hooks &hooks) {
    using Kind = StagingError::Kind;
    if (!FileOps::exists(child(payload, farmctlName)))
        return refuse(Kind::noBundlePayload, payload);
    if (!FileOps::exists(child(payload, installerName)))
        return refuse(Kind::incompleteBundlePayload, payload);
    // The MCP source is the payload's sibling: for "x/farm" it is "x/mcp". It is required even
    // when the root already has its MCP tools.
    const QString mcpSource = child(FileOps::dropLast(payload), QStringLiteral("mcp"));
    if (!FileOps::exists(child(mcpSource, mcpScriptName)))
        return refuse(Kind::noBundleMcp, mcpSource);

    const QString current = child(root, QStringLiteral("current"));
    const QString farm = child(root, QStringLiteral("farm"));
    const QString mcp = child(root, QStringLiteral("mcp"));
    std::optional<QString> inPlace;
    // The link is looked at before the flat folder, so a broken "current" is refused even if a
    // complete "farm" stands beside it. The test does not follow the link, which lets a dangling
    // one be noticed; the lookup of farmctl.py then goes through it.
    if (FileOps::kindNoFollow(current) == FileOps::Kind::symlink) {
        if (!FileOps::exists(child(current, farmctlName)))
            return refuse(Kind::versionedLayoutBroken, current);
        inPlace = current;
    } else if (FileOps::standsAt(farm)) {
        if (!FileOps::exists(child(farm, farmctlName)) || !FileOps::exists(child(farm, installerName)))
            return refuse(Kind::destinationIncomplete, farm);
        inPlace = farm;
    }
    // Both are taken before copying and decide the MCP half: complete is left alone, present but
    // incomplete is moved aside later, and absent simply receives the fresh copy.
    const bool mcpExisted = FileOps::standsAt(mcp);
    const bool mcpComplete = FileOps::exists(child(mcp, mcpScriptName));
    // Nothing to copy, so this returns before the manifest is parsed; an unreadable one does not
    // matter here.
    if (inPlace && mcpComplete)
        return Report{*inPlace, 0, std::nullopt, true, Part{mcp, 0, std::nullopt, true, std::nullopt}};

    std::optional<QMap<QString, QString>> entries;
    // Absent manifest bytes switch verification off, while bytes that give no entries are a
    // refusal. Parsing here, ahead of makePath, means that refusal writes nothing.
    if (manifestData) {
        entries = parseManifest(*manifestData);
        if (!entries || entries->isEmpty())
            return refuse(Kind::unreadableManifest);
    }
    if (Status made = FileOps::makePath(root); !made)
        return made.error();
    // Must run before makeFresh, so that the sweep cannot meet the copies of this same staging.
    FarmDaemon::sweepStrandedStaging(root);

    FreshCopies fresh;
    std::optional<int> farmVerified, mcpVerified;
    // One half: a fresh copy, verified against its own manifest entries, then
    // checked for the files that make it complete.
    const auto makeFresh = [&](const QString &source, const QString &inside, const QString &requiring,
                               const QStringList &needed, Kind incomplete, std::optional<QString> &copy,
                               std::optional<int> &verified) -> Status {
        const Result<QString> made = FarmDaemon::stageDirectory(source, root);
        if (!made)
            return made.error();
        // Recorded before any check, so that a refusal below leaves the guard a path to remove.
        copy = *made;
        if (entries) {
            QMap<QString, QString> own;
            const bool mcpHalf = inside == QLatin1String("mcp");
            // Paths starting with "mcp/" go to the MCP half and all others to the farm half. A
            // stray "docs/a.txt" therefore counts as the farm's, where verify() refuses it for
            // lacking "farm/".
            for (auto it = entries->cbegin(); it != entries->cend(); ++it)
                if (it.key().startsWith(QStringLiteral("mcp/")) == mcpHalf)
                    own.insert(it.key(), it.value());
            const Result<int> count = verify(own, inside, requiring, *copy);
            if (!count)
                return count.error();
            verified = *count;
        }
        // Without a manifest this is the only completeness check on the copy.
        for (const QString &file : needed)
            if (!FileOps::exists(child(*copy, file)))
                return refuse(incomplete, *copy);
        return {};
    };
    if (!inPlace) {
        const Status made = makeFresh(payload, QStringLiteral("farm"), farmctlName, {farmctlName, installerName},
                                      Kind::incompleteBundlePayload, fresh.farm, farmVerified);
        if (!made)
            return made.error();
    }
    if (!mcpComplete) {
        const Status made = makeFresh(mcpSource, QStringLiteral("mcp"), mcpScriptName, {mcpScriptName}, Kind::noBundleMcp,
                                      fresh.mcp, mcpVerified);
        if (!made)
            return made.error();
    }

    if (hooks.beforeLastLook)
        hooks.beforeLastLook();
    // The last look: a destination that came into being while we copied is
    // never renamed over. An incomplete MCP folder that was there before and
    // is still incomplete is the one thing allowed to stand (it moves aside).
    if (fresh.farm && FileOps::standsAt(farm))
        return refuse(Kind::destinationAppeared, farm);
    if (fresh.mcp && FileOps::standsAt(mcp) && (!mcpExisted || FileOps::exists(child(mcp, mcpScriptName))))
        return refuse(Kind::destinationAppeared, mcp);

    // Counted before the renames, because the fresh paths are gone afterwards.
    const int farmFiles = fresh.farm ? countRegularFiles(*fresh.farm) : 0;
    const int mcpFiles = fresh.mcp ? countRegularFiles(*fresh.mcp) : 0;
    // The farm moves first. If a later MCP move fails, the farm stays, and the next staging finds
    // it in place and works on the MCP half alone.
    if (fresh.farm) {
        if (Status moved = FileOps::moveNoReplace(*fresh.farm, farm); !moved)
            return moved.error();
    }
    std::optional<QString> superseded;
    if (fresh.mcp) {
        // The incomplete folder has to leave its name first, since the fresh copy is moved in
        // without replacing anything.
        if (mcpExisted) {
            const QString aside = child(root, FarmLayout::freshName(QStringLiteral("mcp.superseded-")));
            if (Status moved = FileOps::moveNoReplace(mcp, aside); !moved)
                return moved.error();
            superseded = aside;
        }
        if (Status moved = FileOps::moveNoReplace(*fresh.mcp, mcp); !moved)
            return moved.error();
    }

    // The presence flags describe what was found before copying. With a complete farm in place and
    // no MCP folder, the farm reports 0 files and no verified count, while the MCP part carries
    // the numbers of its fresh copy.
    Report report;
    report.stagedAt = inPlace.value_or(farm);
    report.filesCopied = farmFiles;
    report.hashVerified = fresh.farm ? farmVerified : std::nullopt;
    report.alreadyPresent = inPlace.has_value();
    report.mcp = Part{mcp, mcpFiles, fresh.mcp ? mcpVerified : std::nullopt, mcpComplete, superseded};
    return report;
}

} // namespace tovrel::ToolStaging

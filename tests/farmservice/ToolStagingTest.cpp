/*
 * Stages a made-up payload into a temporary root and checks what arrives, what is verified and
 * what is left after a refusal. Each test builds its own sandbox, fills the payload, usually makes
 * a manifest with the real sha256sum program, and calls ToolStaging::stage. Results are compared
 * as whole reports, errors mostly through the message a StagingError would produce. The listing of
 * the root is the second witness: after a refusal it must hold no temporary copies and no
 * half-installed part. The farm and the MCP tools are staged in one call but reported separately.
 */
#include "FarmSandbox.h"

#include "farmservice/ToolStaging.h"
#include "support/Fifo.h"
#include "support/Patience.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace tovrel;
using namespace tovrel::test;
using Kind = ToolStaging::StagingError::Kind;

// Lets the enumeration be a column type in the refusal tables. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(tovrel::ToolStaging::StagingError::Kind)

namespace {

// The payload the application carries: a farm with a nested file, a hidden
// file and a link, and the MCP tools beside it.
void writePayload(const FarmSandbox &box) {
    // Together with the two files written below, the farm has four regular files and the MCP
    // folder one. The link is extra and does not count as a file. The numbers 4, 1 and 5 in the
    // tests rest on this.
    box.writeBundle();
    const QString farm = box.resources() + "/farm";
    FarmSandbox::writeFile(farm + "/lib/farmd.py", "print('farmd')\n");
    FarmSandbox::writeFile(farm + "/.env.example", "PORT=8700\n");
    QFile::link("lib/farmd.py", farm + "/farmd.py");
}

// What sha256sum prints for these files, run in the resource folder.
QByteArray sha256sum(const FarmSandbox &box, const QStringList &files, const QStringList &options = {}) {
    // The real program writes the manifest, so the parser is tested against its true output format
    // and not against a copy of our own idea of it.
    QProcess process;
    // The paths in the manifest have to start with "farm/" or "mcp/", so the program runs in the
    // folder that holds both.
    process.setWorkingDirectory(box.resources());
    process.start("sha256sum", options + files);
    // A program that is missing, hangs or fails gives an empty manifest.
    if (!test::ended(process) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

// The regular files of the payload, without the link farmd.py. Four belong to the farm and one to
// the MCP tools, so a full manifest verifies 4 and 1.
const QStringList allFiles = {"farm/farmctl.py", "farm/launchd/install.sh", "farm/lib/farmd.py", "farm/.env.example",
                              "mcp/kestrelgrove_mcp.py"};

// Returns the 64 hex digits in front of a path, or a null string if the path is not listed. The
// blank before the path keeps a longer path with the same ending from matching.
QString digestLine(const QByteArray &manifest, const QString &path) {
    for (const QByteArray &line : manifest.split('\n'))
        if (line.endsWith(' ' + path.toUtf8()))
            return QString::fromUtf8(line.left(64));
    return {};
}

} // namespace

class ToolStagingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stagesAndVerifiesBoth() {
        FarmSandbox box;
        writePayload(box);
        const QByteArray manifest = sha256sum(box, allFiles);
        QVERIFY(!manifest.isEmpty());
        const Result<ToolStaging::Report> report = ToolStaging::stage(box.root(), box.resources() + "/farm", manifest);
        QVERIFY2(report.ok(), qPrintable(report.message()));
        // In order: where the farm is, files copied, digests verified, whether it was already
        // present, then the same for the MCP tools with the place of a superseded folder last,
        // which is empty here.
        const ToolStaging::Report expected{box.root() + "/farm", 4, 4, false,
                                           ToolStaging::Part{box.root() + "/mcp", 1, 1, false, std::nullopt}};
        QCOMPARE(*report, expected);
        // The listing is exact, so a temporary folder left behind would fail the test too.
        QCOMPARE(FarmSandbox::entries(box.root()), QStringList({"farm", "mcp"}));
        // The link must lead to the staged farmd.py. Had the copy turned it into a path into the
        // payload, the farm would depend on the application's folder.
        QCOMPARE(QFileInfo(box.root() + "/farm/farmd.py").symLinkTarget(), QFileInfo(box.root() + "/farm/lib/farmd.py").absoluteFilePath());
        // The installer's executable permission has to survive the copy.
        QVERIFY(QFileInfo(box.root() + "/farm/launchd/install.sh").isExecutable());
    }

    void upperCaseDigestsVerify() {
        FarmSandbox box;
        writePayload(box);
        // Lists one file of each part and leaves the other three farm files out, so the report
        // must say 1 verified but 4 copied.
        QByteArray manifest = sha256sum(box, {"farm/farmctl.py", "mcp/kestrelgrove_mcp.py"});
        QByteArray upper;
        // Only the first 64 characters are put in upper case; the blanks and the path after them
        // stay as they are, since file names are case-sensitive.
        for (const QByteArray &line : manifest.split('\n'))
            if (!line.isEmpty())
                upper += line.left(64).toUpper() + line.mid(64) + '\n';
        const Result<ToolStaging::Report> report = ToolStaging::stage(box.root(), box.resources() + "/farm", upper);
        QVERIFY2(report.ok(), qPrintable(report.message()));
        QCOMPARE(report->hashVerified, std::optional<int>(1));
        QCOMPARE(report->filesCopied, 4); // unlisted files are copied unverified
    }

    void withoutManifestNothingIsVerified() {
        FarmSandbox box;
        writePayload(box);
        const Result<ToolStaging::Report> report = ToolStaging::stage(box.root(), box.resources() + "/farm", std::nullopt);
        QVERIFY2(report.ok(), qPrintable(report.message()));
        QCOMPARE(report->filesCopied, 4);
        // Without a manifest the count is absent and not zero.
        QCOMPARE(report->hashVerified, std::nullopt);
        QCOMPARE(report->mcp.filesCopied, 1);
        QCOMPARE(report->mcp.hashVerified, std::nullopt);
    }

    // Everything in place: nothing is touched and the manifest is not even read.
    void completeRootIsLeftAlone() {
        FarmSandbox box;
        writePayload(box);
        // A versioned layout: the farm lies in versions/1 and the link "current" points to it. The
        // report has to name the link as the farm's place, and no folder called "farm" may appear.
        box.writeFarm(box.root() + "/versions/1");
        QVERIFY(QFile::link(box.root() + "/versions/1", box.root() + "/current"));
        FarmSandbox::writeFile(box.root() + "/mcp/kestrelgrove_mcp.py", "old");
        const Result<ToolStaging::Report> report =
            ToolStaging::stage(box.root(), box.resources() + "/farm", QByteArray("not a manifest"));
        QVERIFY2(report.ok(), qPrintable(report.message()));
        // Nothing copied, no digest count, and both parts marked as already present.
        const ToolStaging::Report expected{box.root() + "/current", 0, std::nullopt, true,
                                           ToolStaging::Part{box.root() + "/mcp", 0, std::nullopt, true, std::nullopt}};
        QCOMPARE(*report, expected);
        QCOMPARE(FarmSandbox::entries(box.root()), QStringList({"current", "mcp", "versions"}));
    }

    // Only the MCP tools are staged; the incomplete folder moves aside, and a
    // manifest entry outside "farm/" and "mcp/" does not matter then.
    void incompleteMcpBesideAFarm() {
        FarmSandbox box;
        writePayload(box);
        // Listed in the manifest below although it belongs to neither part. With a farm to stage,
        // such an entry would lead to a refusal, as "entry at the top of the resources" in
        // verificationRefusals_data shows.
        FarmSandbox::writeFile(box.resources() + "/README", "r");
        box.writeFarm(box.root() + "/farm");
        // The folder exists but lacks kestrelgrove_mcp.py, which makes it incomplete.
        FarmSandbox::writeFile(box.root() + "/mcp/partial.txt", "partial");
        const QByteArray manifest = sha256sum(box, {"README", "mcp/kestrelgrove_mcp.py"});
        const Result<ToolStaging::Report> report = ToolStaging::stage(box.root(), box.resources() + "/farm", manifest);
        QVERIFY2(report.ok(), qPrintable(report.message()));
        // The farm half reports itself as present and unverified even though a manifest was given,
        // while the MCP half counts its one digest.
        QVERIFY(report->alreadyPresent);
        QCOMPARE(report->filesCopied, 0);
        QCOMPARE(report->hashVerified, std::nullopt);
        QVERIFY(!report->mcp.alreadyPresent);
        QCOMPARE(report->mcp.hashVerified, std::optional<int>(1));
        QVERIFY(report->mcp.supersededAt);
        // The suffix is a UUID in upper case without braces: 32 hex digits and 4 hyphens make 36
        // characters.
        QVERIFY(QRegularExpression("/mcp\\.superseded-[0-9A-F-]{36}$").match(*report->mcp.supersededAt).hasMatch());
        // The old folder is renamed and not deleted, so its contents must still be readable at the
        // reported place.
        QCOMPARE(FarmSandbox::readFile(*report->mcp.supersededAt + "/partial.txt"), QByteArray("partial"));
        QCOMPARE(FarmSandbox::readFile(box.root() + "/mcp/kestrelgrove_mcp.py"), QByteArray("mcp"));
    }

    // Refusals found before anything is created leave the disk untouched.
    void refusalsBeforeCopying_data() {
        QTest::addColumn<QString>("setup");
        // A keyword that refusalsBeforeCopying() turns into a change of the sandbox; an empty one
        // leaves the payload complete, so that only the manifest can be at fault.
        QTest::addColumn<QByteArray>("manifest"); // "" for none
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("path"); // relative to the sandbox
        const QByteArray hex(64, 'a');
        QTest::newRow("no farmctl in the payload") << "no farmctl" << QByteArray() << Kind::noBundlePayload << "app/share/tovrel/farm";
        QTest::newRow("no installer in the payload") << "no installer" << QByteArray() << Kind::incompleteBundlePayload
                                                     << "app/share/tovrel/farm";
        QTest::newRow("no mcp beside the farm") << "no mcp" << QByteArray() << Kind::noBundleMcp << "app/share/tovrel/mcp";
        QTest::newRow("broken versioned layout") << "dangling current" << QByteArray() << Kind::versionedLayoutBroken
                                                 << "home/.local/share/Kestrelgrove/current";
        QTest::newRow("incomplete farm in place") << "farm without installer" << QByteArray() << Kind::destinationIncomplete
                                                  << "home/.local/share/Kestrelgrove/farm";
        // A manifest that is given but has no entries is an error, unlike no manifest at all,
        // which turns verification off.
        QTest::newRow("blank lines only") << "" << QByteArray("\n  \n\t\n") << Kind::unreadableManifest << "";
        QTest::newRow("a comment line") << "" << "# sums\n" + hex + "  farm/farmctl.py\n" << Kind::unreadableManifest << "";
        // The first line is well formed. The second is the 64 digits plus one character, which
        // leaves no room for both a separator and a path.
        QTest::newRow("a line of 65 characters") << "" << hex + "  farm/a\n" + hex + "b\n" << Kind::unreadableManifest << "";
        QTest::newRow("no separator after the digest") << "" << hex + "xfarm/farmctl.py\n" << Kind::unreadableManifest << "";
        // One digit is exchanged, so the length is still 64 and only the character itself is
        // wrong.
        QTest::newRow("a non-hex digit") << "" << "g" + hex.mid(1) + "  farm/farmctl.py\n" << Kind::unreadableManifest << "";
        // The second line has a single blank before the path and another after it. Both lines
        // still name farm/a, so duplicates are looked for after the blanks around the path are
        // removed.
        QTest::newRow("the same path twice") << "" << hex + "  farm/a\n" + hex + " farm/a \n" << Kind::unreadableManifest << "";
        // The byte 0xFF occurs in no valid UTF-8 text.
        QTest::newRow("not UTF-8") << "" << hex + "  farm/\xff\n" << Kind::unreadableManifest << "";
    }
    void refusalsBeforeCopying() {
        QFETCH(QString, setup);
        QFETCH(QByteArray, manifest);
        QFETCH(Kind, kind);
        QFETCH(QString, path);
        FarmSandbox box;
        writePayload(box);
        const QString root = box.root();
        if (setup == QLatin1String("no farmctl"))
            QVERIFY(QFile::remove(box.resources() + "/farm/farmctl.py"));
        else if (setup == QLatin1String("no installer"))
            QVERIFY(QFile::remove(box.resources() + "/farm/launchd/install.sh"));
        else if (setup == QLatin1String("no mcp"))
            QVERIFY(QDir(box.resources() + "/mcp").removeRecursively());
        else if (setup == QLatin1String("dangling current")) {
            // A complete farm stands in the plain place, yet staging must not fall back to it:
            // once "current" exists, it decides. The link leads to versions/2, an empty folder.
            box.writeFarm(root + "/farm");
            QDir().mkpath(root + "/versions/2");
            QVERIFY(QFile::link(root + "/versions/2", root + "/current"));
        } else if (setup == QLatin1String("farm without installer"))
            FarmSandbox::writeFile(root + "/farm/farmctl.py", "x");
        // Taken after the setup, so the later comparison shows only what staging itself did.
        const QStringList before = FarmSandbox::entries(root);

        const Result<ToolStaging::Report> report = ToolStaging::stage(
            root, box.resources() + "/farm", manifest.isEmpty() ? std::nullopt : std::optional<QByteArray>(manifest));
        QVERIFY(!report.ok());
        // The kind is recovered from the general error and checked apart from the message, so
        // callers can rely on it without reading the text.
        QCOMPARE(ToolStaging::StagingError::kindOf(report.error()), std::optional<Kind>(kind));
        // Payload and destination errors carry an absolute path, manifest errors an empty one.
        const QString payloadPath = path.isEmpty() ? QString() : box.path(path);
        QCOMPARE(report.message(), (ToolStaging::StagingError{kind, payloadPath, {}, {}}.description()));
        QCOMPARE(FarmSandbox::entries(root), before);
        if (setup == QLatin1String("farm without installer"))
            QCOMPARE(FarmSandbox::entries(root + "/farm"), QStringList({"farmctl.py"}));
    }

    // Refusals of the verification: the fresh copies are removed and nothing
    // goes live.
    void verificationRefusals_data() {
        QTest::addColumn<QString>("manifest"); // %D(path) stands for the real digest of a file
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("path");
        // Correct entries for the two key files. Rows that add a bad third line keep both, so that
        // line alone causes the refusal.
        const QString farmctl = "%D(farm/farmctl.py)  farm/farmctl.py\n";
        const QString mcp = "%D(mcp/kestrelgrove_mcp.py)  mcp/kestrelgrove_mcp.py\n";
        // A well-formed digest that is not meant to match. These rows expect "file missing" and
        // not a mismatch, so the path is judged before any digest is compared.
        const QString any = QString(64, '0');
        QTest::newRow("entry at the top of the resources") << farmctl + mcp + any + "  README\n" << Kind::manifestFileMissing << "README";
        QTest::newRow("empty path inside farm") << farmctl + mcp + any + "  farm/\n" << Kind::manifestFileMissing << "farm/";
        QTest::newRow("absolute path inside farm") << farmctl + mcp + any + "  farm//etc/passwd\n" << Kind::manifestFileMissing
                                                   << "farm//etc/passwd";
        QTest::newRow("dots anywhere") << farmctl + mcp + any + "  farm/lib..old\n" << Kind::manifestFileMissing << "farm/lib..old";
        QTest::newRow("file missing from the payload") << farmctl + mcp + any + "  farm/gone.py\n" << Kind::manifestFileMissing
                                                       << "farm/gone.py";
        // Lines are split at the line feed only, and a carriage return is not trimmed like a
        // blank. It stays on the path, and no file called "farmctl.py\r" exists.
        QTest::newRow("carriage-return line ends") << QString(farmctl).replace("\n", "\r\n") + mcp << Kind::manifestFileMissing
                                                   << "farm/farmctl.py\r";
        // The entries that are there are correct, but a manifest has to cover farmctl.py and the
        // MCP script; leaving either out is refused.
        QTest::newRow("no farmctl entry") << "%D(farm/lib/farmd.py)  farm/lib/farmd.py\n" + mcp << Kind::manifestOmits
                                          << "farm/farmctl.py";
        QTest::newRow("no mcp entry") << farmctl << Kind::manifestOmits << "mcp/kestrelgrove_mcp.py";
    }
    void verificationRefusals() {
        QFETCH(QString, manifest);
        QFETCH(Kind, kind);
        QFETCH(QString, path);
        FarmSandbox box;
        writePayload(box);
        const QByteArray sums = sha256sum(box, allFiles);
        static const QRegularExpression digest("%D\\(([^)]*)\\)");
        QString text = manifest;
        // Replaces one placeholder per round and searches again from the start, because the text
        // has changed length. "%D(farm/farmctl.py)  farm/farmctl.py" becomes the 64 digits, two
        // blanks and the path. Digests contain no placeholder, so the loop ends.
        for (QRegularExpressionMatch m = digest.match(text); m.hasMatch(); m = digest.match(text))
            text.replace(m.capturedStart(), m.capturedLength(), digestLine(sums, m.captured(1)));

        const Result<ToolStaging::Report> report = ToolStaging::stage(box.root(), box.resources() + "/farm", text.toUtf8());
        QVERIFY(!report.ok());
        QCOMPARE(report.message(), (ToolStaging::StagingError{kind, path, {}, {}}.description()));
        // An empty root: the copies made for checking are gone, and neither part went live.
        QCOMPARE(FarmSandbox::entries(box.root()), QStringList());
    }

    // A listed name whose staged copy is a link to a FIFO (nothing writes to
    // it) is no file to verify: staging refuses at once instead of waiting.
    void aListedLinkToAFifoIsRefusedAtOnce() {
        FarmSandbox box;
        writePayload(box);
        const QString fifo = box.path("fifo");
        QVERIFY(makeFifo(fifo));
        QVERIFY(QFile::link(fifo, box.resources() + "/farm/pipe.py"));
        // The two key files have correct entries, which leaves the pipe as the only reason to
        // refuse. The pipe itself cannot go through sha256sum, which would wait for a writer.
        const QByteArray sums = sha256sum(box, {"farm/farmctl.py", "mcp/kestrelgrove_mcp.py"});
        const QByteArray manifest = sums + QByteArray(64, '0') + "  farm/pipe.py\n";
        // Starts as an error of its own, so a staging call that never delivers a result cannot
        // pass the message check below.
        Result<ToolStaging::Report> report = Error(QStringLiteral("not run"));
        QVERIFY2(returnsAtOnce(fifo, [&] { report = ToolStaging::stage(box.root(), box.resources() + "/farm", manifest); }),
                 "staging waited on the FIFO");
        QCOMPARE(report.message(), (ToolStaging::StagingError{Kind::manifestFileMissing, "farm/pipe.py", {}, {}}.description()));
        QCOMPARE(FarmSandbox::entries(box.root()), QStringList());
    }

    // The message shows the manifest's digest as written and the staged
    // bytes' digest in lower case.
    void hashMismatchShowsBothDigests() {
        FarmSandbox box;
        writePayload(box);
        const QByteArray sums = sha256sum(box, allFiles);
        // The real digest of another file, in upper case. It is well formed and wrong for
        // farmctl.py, and its case shows whether the message repeats the manifest's spelling.
        const QString wrong = digestLine(sums, "mcp/kestrelgrove_mcp.py").toUpper();
        const QString manifest = wrong + "  farm/farmctl.py\n" + digestLine(sums, "mcp/kestrelgrove_mcp.py") +
                                 "  mcp/kestrelgrove_mcp.py\n";
        const Result<ToolStaging::Report> report = ToolStaging::stage(box.root(), box.resources() + "/farm", manifest.toUtf8());
        // The third field is the digest the manifest asked for and the fourth the one found.
        const ToolStaging::StagingError expected{Kind::hashMismatch, "farm/farmctl.py", wrong,
                                                 digestLine(sums, "farm/farmctl.py")};
        QCOMPARE(report.message(), expected.description());
        QCOMPARE(FarmSandbox::entries(box.root()), QStringList());
    }

    // sha256sum -b marks each path with an asterisk, which stays part of it.
    void binaryModeManifestNeverVerifies() {
        FarmSandbox box;
        writePayload(box);
        const QByteArray sums = sha256sum(box, allFiles, {"-b"});
        // Makes sure the tool really wrote the asterisk; without it the refusal below would prove
        // nothing.
        QVERIFY(sums.contains(" *farm/farmctl.py"));
        // The path reported is the hidden file's, although farmctl.py comes first in the manifest:
        // the entries are checked in sorted order, where "." comes before the letters.
        const Result<ToolStaging::Report> report = ToolStaging::stage(box.root(), box.resources() + "/farm", sums);
        QCOMPARE(report.message(),
                 (ToolStaging::StagingError{Kind::manifestFileMissing, "*farm/.env.example", {}, {}}.description()));
    }

    // Something that comes into being at a destination while the copy runs
    // is never renamed over.
    void destinationAppearsDuringTheCopy_data() {
        // A trailing slash asks for a folder, no slash for a file.
        QTest::addColumn<QString>("appears");
        QTest::newRow("an empty farm folder") << "farm/";
        QTest::newRow("a farm file") << "farm";
        QTest::newRow("an mcp folder") << "mcp/";
    }
    void destinationAppearsDuringTheCopy() {
        QFETCH(QString, appears);
        FarmSandbox box;
        writePayload(box);
        const QString root = box.root();
        const QString target = root + '/' + QString(appears).remove('/');
        ToolStaging::Hooks hooks;
        // Called when the copies are made but nothing has been renamed yet, which is the gap
        // another process could use.
        hooks.beforeLastLook = [&] {
            // Two temporary entries must exist at this point, which proves that the copying has
            // happened. A failed QCOMPARE leaves only the lambda, not the test.
            QCOMPARE(FarmSandbox::entries(root, "farm.incoming-").size(), 2);
            if (appears.endsWith('/'))
                QDir().mkpath(target);
            else
                FarmSandbox::writeFile(target, "racer");
        };
        const Result<ToolStaging::Report> report =
            ToolStaging::stage(root, box.resources() + "/farm", sha256sum(box, allFiles), hooks);
        QCOMPARE(report.message(), (ToolStaging::StagingError{Kind::destinationAppeared, target, {}, {}}.description()));
        // Just the newcomer is left. A clash at one destination stops both parts: when "mcp"
        // appears, the farm does not go live either.
        QCOMPARE(FarmSandbox::entries(root), QStringList({QFileInfo(target).fileName()}));
    }

    // Four farm files and one MCP file make 5: the hidden file counts and the link does not. A
    // folder that does not exist counts as 0 and is no error.
    void countsRegularFilesOnly() {
        FarmSandbox box;
        writePayload(box);
        QCOMPARE(ToolStaging::countRegularFiles(box.resources()), 5);
        QCOMPARE(ToolStaging::countRegularFiles(box.path("missing")), 0);
    }
};

// An application object is there for QProcess, without a window system.
QTEST_GUILESS_MAIN(ToolStagingTest)
#include "ToolStagingTest.moc"

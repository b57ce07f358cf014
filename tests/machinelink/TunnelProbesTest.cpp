/*
 * Pins the verdicts drawn from files, sockets, search paths, host names and preferences. The
 * central path has two steps: look turns a path into a TunnelFound, and connector or portalHosts
 * then judges that value, so the parsing tests can build a TunnelFound directly and skip the disk.
 * Throughout, a thing known to be absent is kept apart from one that could not be determined. The
 * tests share one temporary folder, so a file made by one is still there for the next and names
 * must not clash.
 */
#include "machinelink/MachineTunnelPorts.h"
#include "machinelink/TunnelBase.h"
#include "machinelink/TunnelProbes.h"
#include "platform/Preferences.h"

#include "support/Files.h"
#include "support/Patience.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace tovrel;
using tovrel::test::put;
using AgentForm = TunnelProbes::AgentForm;

// Needed for the TunnelUnit column of connectorUnits, which QTest stores and fetches by meta-type.
Q_DECLARE_METATYPE(TunnelUnit)

// The tunnel's looks at this machine, on real files, real plists made by
// plistutil and a real unix socket.
class TunnelProbesTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Must stay declared after dir: members are initialised in order of declaration, and this one
    // reads dir's path.
    QString root = dir.path();

    // Needs plistutil on the PATH. If it does not end or exits with an error, the result is empty,
    // which the caller notices by the missing "bplist00" at the start.
    QByteArray binaryPlist(const QByteArray &xml) {
        const QString in = root + "/in.plist", out = root + "/out.plist";
        put(in, xml);
        QProcess plistutil;
        plistutil.start("plistutil", {"-i", in, "-o", out, "-f", "bin"});
        if (!test::ended(plistutil) || plistutil.exitCode() != 0)
            return {};
        return test::contents(out);
    }

private Q_SLOTS:
    void lookSaysWhatStandsThere() {
        const QString file = root + "/file";
        put(file, "bytes");
        // The flag decides whether the bytes are read: with true the result carries "bytes", with
        // false it says just that a file stands there.
        QCOMPARE(TunnelProbes::look(file, true), TunnelFound::file("bytes"));
        QCOMPARE(TunnelProbes::look(file, false), TunnelFound::file());
        // Absent is a firm answer and differs from unknown; connector turns the first into missing
        // and the second into unknown.
        QCOMPARE(TunnelProbes::look(root + "/missing", true), TunnelFound::absent());
        // The target is a readable file, yet the link is not followed and the answer is unknown.
        // The folder below gets the same answer.
        QVERIFY(QFile::link(file, root + "/link"));
        QCOMPARE(TunnelProbes::look(root + "/link", true), TunnelFound::unknown());
        QCOMPARE(TunnelProbes::look(root, false), TunnelFound::unknown());
        // A path that runs through a file fails with something else than "missing".
        QCOMPARE(TunnelProbes::look(file + "/below", false), TunnelFound::unknown());
    }

    // "--token-file" and the path right after it decide, the first one only.
    void connectorUnits_data() {
        // Foreign and unknown are different verdicts. A command line that can be read but does not
        // point at this root's token file is foreign; one that cannot be read, or is not there, is
        // unknown.
        QTest::addColumn<QString>("form"); // "unit", "xml", "bin"
        QTest::addColumn<QByteArray>("agent"); // %TOKEN% stands for this root's token file
        QTest::addColumn<TunnelUnit>("unit");
        const QByteArray exec = "[Service]\nExecStart=";
        QTest::newRow("unit, ours") << "unit" << exec + "/usr/bin/cloudflared tunnel run --token-file %TOKEN%\n" << TunnelUnit::ours;
        // The backslash at the line's end joins the two lines, and the quotes are removed before
        // the arguments are compared.
        QTest::newRow("unit, quoted and continued")
            << "unit" << exec + "/usr/bin/cloudflared \\\n  tunnel run \"--token-file\" \"%TOKEN%\"\n" << TunnelUnit::ours;
        QTest::newRow("unit, another path") << "unit" << exec + "/usr/bin/cloudflared --token-file /tmp/t\n" << TunnelUnit::foreign;
        // /tmp/t follows the first flag and settles it, although the right path comes later on the
        // same line.
        QTest::newRow("unit, first --token-file counts")
            << "unit" << exec + "/c --token-file /tmp/t --token-file %TOKEN%\n" << TunnelUnit::foreign;
        QTest::newRow("unit, nothing after it") << "unit" << exec + "/c --token-file\n" << TunnelUnit::foreign;
        QTest::newRow("unit, a token on the line") << "unit" << exec + "/c tunnel run --token abc\n" << TunnelUnit::foreign;
        // The second ExecStart would be ours, but the first one found has already decided.
        QTest::newRow("unit, only the first ExecStart")
            << "unit" << exec + "/c --token-file /tmp/t\nExecStart=/c --token-file %TOKEN%\n" << TunnelUnit::foreign;
        QTest::newRow("unit, no ExecStart") << "unit" << QByteArray("[Service]\nType=simple\n") << TunnelUnit::unknown;
        // The same key under [Unit] is not the service's command, so it counts as no command at
        // all.
        QTest::newRow("unit, ExecStart elsewhere") << "unit" << QByteArray("[Unit]\nExecStart=/c --token-file %TOKEN%\n") << TunnelUnit::unknown;
        QTest::newRow("unit, unparsable") << "unit" << QByteArray("[Service\n") << TunnelUnit::unknown;
        // The opening quote is never closed, so the line cannot be split into arguments.
        QTest::newRow("unit, bad quoting") << "unit" << exec + "/c \"--token-file %TOKEN%\n" << TunnelUnit::unknown;

        // Leaves the dict open on purpose; each row that uses it adds its own keys and the closing
        // tags.
        const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                "<key>Label</key><string>io.quorvane.kestrelgrove.cloudflared</string>";
        const QByteArray ours = head + "<key>ProgramArguments</key><array><string>/opt/homebrew/bin/cloudflared</string>"
                                       "<string>tunnel</string><string>run</string><string>--token-file</string>"
                                       "<string>%TOKEN%</string></array></dict></plist>\n";
        QTest::newRow("xml plist, ours") << "xml" << ours << TunnelUnit::ours;
        QTest::newRow("binary plist, ours") << "bin" << ours << TunnelUnit::ours;
        // replace changes the array it is called on, so it works on a copy and the shared XML
        // keeps its placeholder.
        QTest::newRow("binary plist, another path")
            << "bin" << QByteArray(ours).replace("%TOKEN%", "/tmp/t") << TunnelUnit::foreign;
        // One integer spoils the whole list; it is neither skipped nor turned into text.
        QTest::newRow("plist, arguments not all strings")
            << "xml" << head + "<key>ProgramArguments</key><array><string>/c</string><integer>1</integer></array></dict></plist>" << TunnelUnit::unknown;
        QTest::newRow("plist, no arguments") << "xml" << head + "</dict></plist>" << TunnelUnit::unknown;
        QTest::newRow("plist, empty dict") << "xml" << QByteArray("<plist version=\"1.0\"><dict/></plist>") << TunnelUnit::unknown;
        QTest::newRow("plist, not a dict") << "xml" << QByteArray("<plist version=\"1.0\"><array/></plist>") << TunnelUnit::unknown;
        QTest::newRow("plist, garbage") << "xml" << QByteArray("nonsense") << TunnelUnit::unknown;
        // The length is given because the literal contains a NUL; without it the array would stop
        // after "<string>r". It adds up as 8 for the opening tag, 3 for r, NUL and n, and 9 for
        // the closing tag, 20 in all.
        QTest::newRow("plist, NUL in an argument")
            << "xml" << QByteArray(ours).replace("<string>run</string>", QByteArray("<string>r\0n</string>", 20)) << TunnelUnit::unknown;
    }
    void connectorUnits() {
        QFETCH(QString, form);
        QFETCH(QByteArray, agent);
        QFETCH(TunnelUnit, unit);
        // The path goes in before the conversion, since a binary plist stores string lengths and
        // offsets that a later replacement would break.
        QByteArray data = agent.replace("%TOKEN%", TunnelProbes::tokenPath(root).toUtf8());
        if (form == "bin") {
            data = binaryPlist(data);
            QVERIFY(data.startsWith("bplist00"));
        }
        // "xml" and "bin" share one form, so connector has to tell the two encodings apart from
        // the bytes.
        const AgentForm agentForm = form == "unit" ? AgentForm::unit : AgentForm::plist;
        QCOMPARE(TunnelProbes::connector(TunnelFound::file(data), root, agentForm), unit);
    }

    void connectorWithoutAFile() {
        QCOMPARE(TunnelProbes::connector(TunnelFound::absent(), root), TunnelUnit::missing);
        QCOMPARE(TunnelProbes::connector(TunnelFound::unknown(), root), TunnelUnit::unknown);
    }

    // An empty list means there are known to be no hosts; nullopt means it could not be told. A
    // missing file gives the first, while an unknown one, broken JSON or a top level that is not
    // an object gives the second.
    void portalHostLists() {
        QCOMPARE(TunnelProbes::portalHosts(TunnelFound::absent()), QStringList());
        QCOMPARE(TunnelProbes::portalHosts(TunnelFound::unknown()), std::nullopt);
        QCOMPARE(TunnelProbes::portalHosts(TunnelFound::file("[]")), std::nullopt);
        QCOMPARE(TunnelProbes::portalHosts(TunnelFound::file("{")), std::nullopt);
        // Here the object itself is readable, so a portal_host of the wrong type counts as no
        // hosts and not as a failure.
        QCOMPARE(TunnelProbes::portalHosts(TunnelFound::file("{\"portal_host\": 3}")), QStringList());
        // Splitting at the commas gives " A.example ", " " and "b.example". Each part is trimmed,
        // the blank one is dropped, and the capital A is kept.
        QCOMPARE(TunnelProbes::portalHosts(TunnelFound::file("{\"portal_host\": \" A.example , ,b.example\"}")),
                 (QStringList{"A.example", "b.example"}));
    }

    // Listening, then closed; a file; a path past the socket address limit.
    void socketProbe() {
        QLocalServer server;
        const QString socket = root + "/.portal.sock";
        QVERIFY(server.listen(socket));
        QVERIFY(TunnelProbes::accepting(socket));
        // Closing the server also removes its socket file, which frees the path for the plain file
        // written next.
        server.close();
        QVERIFY(!TunnelProbes::accepting(socket));
        put(socket, "");
        QVERIFY(!TunnelProbes::accepting(socket));
        QVERIFY(!TunnelProbes::accepting(root + "/nothing.sock"));

        // Linux takes up to 107 bytes; 104 and more are refused here all the same.
        QString longPath = root + "/";
        // The padding is counted in bytes, not characters, because the limit is on bytes. With a
        // root path of 30 bytes, the slash makes 31 and 73 letters are added.
        longPath += QString(104 - longPath.toUtf8().size(), QLatin1Char('s'));
        QCOMPARE(longPath.toUtf8().size(), 104);
        QLocalServer far;
        // Listening has to succeed here, so that the refusal below comes from the probe's own
        // limit and not from a socket that never existed.
        QVERIFY(far.listen(longPath));
        QVERIFY(!TunnelProbes::accepting(longPath));
        // One byte less, 103, is the longest path that is still tried, so the two servers hold the
        // limit from both sides.
        longPath.chop(1);
        QLocalServer near;
        QVERIFY(near.listen(longPath));
        QVERIFY(TunnelProbes::accepting(longPath));
    }

    void connectorOnTheSearchPath() {
        const QString a = root + "/a", b = root + "/b";
        put(a + "/cloudflared", "#!/bin/sh\n", 0644); // not executable
        QDir().mkpath(b + "/cloudflared");              // a folder
        // Both entries contain the right name, so a check for mere existence would wrongly
        // succeed. The empty entry between the colons, which a shell reads as the current folder,
        // must not produce a match either.
        QVERIFY(!TunnelProbes::hasCloudflared(a + "::" + b));
        put(root + "/c/cloudflared", "#!/bin/sh\n", 0755);
        // The search has to go on past the two unusable entries to reach the executable in the
        // third.
        QVERIFY(TunnelProbes::hasCloudflared(a + ":" + b + ":" + root + "/c"));
        QVERIFY(!TunnelProbes::hasCloudflared(QString()));
    }

    // The whole host must be one lower-case UUID label, a dot and the domain. Each refused row
    // breaks that in one place.
    void acceptableHosts_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<bool>("acceptable");
        const QString uuid = "0b7c9d3e-1f2a-4b5c-8d6e-7f8091a2b3c4";
        QTest::newRow("ours") << uuid + ".t.example" << "t.example" << true;
        QTest::newRow("upper-case digit") << "0B7c9d3e-1f2a-4b5c-8d6e-7f8091a2b3c4.t.example" << "t.example" << false;
        QTest::newRow("extra label") << "x." + uuid + ".t.example" << "t.example" << false;
        QTest::newRow("another domain") << uuid + ".t.example.evil" << "t.example" << false;
        QTest::newRow("dot in the domain is literal") << uuid + ".tXexample" << "t.example" << false;
        // In a regular expression "$" also matches just before a final line break, so a pattern
        // ending that way would let this host through.
        QTest::newRow("final line break") << uuid + ".t.example\n" << "t.example" << false;
        QTest::newRow("short uuid") << "0b7c9d3e-1f2a-4b5c-8d6e-7f8091a2b3c.t.example" << "t.example" << false;
        // Joining a UUID, a dot and an empty domain gives exactly this host, so an empty domain
        // needs a refusal of its own.
        QTest::newRow("no domain configured") << uuid + "." << "" << false;
    }
    void acceptableHosts() {
        QFETCH(QString, host);
        QFETCH(QString, domain);
        QFETCH(bool, acceptable);
        QCOMPARE(TunnelProbes::acceptableHost(host, domain), acceptable);
    }

    // The domain is a setting of the build: nothing in the environment can
    // make a pass accept another one.
    void theDomainIsTheBuilds() {
        qunsetenv("TOVREL_TUNNEL_DOMAIN");
        // Read while the variable is unset, so it can be compared with what is returned once the
        // variable is set.
        const QString built = TunnelProbes::tunnelDomain();
        qputenv("TOVREL_TUNNEL_DOMAIN", "tunnels.environment.test");
        QCOMPARE(TunnelProbes::tunnelDomain(), built);
        QVERIFY(!TunnelProbes::acceptableHost("0b7c9d3e-1f2a-4b5c-8d6e-7f8091a2b3c4.tunnels.environment.test"));
        QCOMPARE(MachineTunnelPorts{}.tunnelDomain, built);
        qunsetenv("TOVREL_TUNNEL_DOMAIN");
    }

    void tunnelBase_data() {
        QTest::addColumn<QString>("preference");
        QTest::addColumn<QString>("url"); // empty: no base
        QTest::newRow("empty: the portal") << "" << "https://portal.example";
        QTest::newRow("blanks: the portal") << " \t" << "https://portal.example";
        // Blanks around the address are removed, yet the line break in a later row makes the whole
        // value invalid, so a general trim of white space before the check would be wrong.
        QTest::newRow("spaces around") << "  https://api.example.com/ " << "https://api.example.com/";
        QTest::newRow("capital scheme") << "HTTPS://api.example.com" << "https://api.example.com";
        // Plain http is accepted for the machine itself, by address or as localhost; the same
        // scheme with another host gives no base.
        QTest::newRow("loopback http") << "http://127.0.0.1:8443" << "http://127.0.0.1:8443";
        QTest::newRow("localhost http") << "http://localhost" << "http://localhost";
        QTest::newRow("other http") << "http://api.example.com" << "";
        QTest::newRow("line break") << "https://api.example.com\n" << "";
        QTest::newRow("other scheme") << "ftp://api.example.com" << "";
        QTest::newRow("no host") << "https://" << "";
    }
    void tunnelBase() {
        QFETCH(QString, preference);
        QFETCH(QString, url);
        Preferences prefs;
        prefs.setValue("publishAPIBase", preference);
        const std::optional<TunnelBase> base = TunnelBase::make(prefs);
        // An empty url column expects no base at all. Presence is compared first, so the address
        // is looked at only when there is one.
        QCOMPARE(base.has_value(), !url.isEmpty());
        if (base)
            QCOMPARE(base->url, QUrl(url));
    }

    void installerSearchPath() {
        // The given folders keep their place in front and the two extra ones are appended, so a
        // tool found in /a or /b still wins.
        QCOMPARE(TunnelProbes::installerPath(QStringLiteral("/a:/b")), QStringLiteral("/a:/b:/opt/homebrew/bin:/usr/local/bin"));
        // With nothing to extend, four system folders take its place, so the installer still finds
        // the basic tools. A null string and nullopt are treated alike.
        QCOMPARE(TunnelProbes::installerPath(QString()), QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin:/opt/homebrew/bin:/usr/local/bin"));
        QCOMPARE(TunnelProbes::installerPath(std::nullopt), TunnelProbes::installerPath(QString()));
    }
};

QTEST_GUILESS_MAIN(TunnelProbesTest)
#include "TunnelProbesTest.moc"

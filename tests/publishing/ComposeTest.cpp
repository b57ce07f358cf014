/*
 * Exercises the compose model, and the Qt form over it, against a fixture that scripts the farm's
 * answers, the publishing API, the clock, the wait between polls and the dropped files. A test
 * scripts its answers, acts through the model or the form's widgets, waits for the asynchronous
 * work to end, then compares the model's state, the texts shown and the requests the fakes
 * recorded. Order matters: an answer or a hold has to be set before the action that asks for it,
 * and a hold keeps the state in between observable until it is released. Functions ending in _data
 * supply the rows for the function of the same name.
 */
#include "ComposeFixture.h"

#include "design/Chrome.h"
#include "design/Theme.h"
#include "platform/Desktop.h"
#include "platform/Preferences.h"
#include "publishing/ComposeDropZone.h"
#include "publishing/ComposeView.h"
#include "publishing/PublishGate.h"
#include "support/Await.h"
#include "support/InView.h"
#include "support/LayoutCheck.h"
#include "support/OutsideText.h"
#include "support/Pasting.h"
#include "support/Patience.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>

#include <algorithm>

using namespace tovrel;
using Phase = ComposeModel::ContextState::Phase;
using Block = ComposeModel::Block;

// Lets the two enums travel as QTest data columns and come back through QFETCH. The macro has to
// stand outside any namespace, hence the full names. The contextAnswers rows carry their Phase as
// an int instead.
Q_DECLARE_METATYPE(tovrel::ComposeModel::Block)
Q_DECLARE_METATYPE(tovrel::ComposeModel::PhoneFace)

namespace {

// Gives a local file URL under /drops/. What a check sees of such a file comes from the fixture's
// metas, keyed by this URL, so a test that cares about the outcome inserts an entry there first.
QUrl file(const QString &name) {
    return QUrl::fromLocalFile(QStringLiteral("/drops/") + name);
}

// One entry per media row, in row order and with blank rows kept, so a comparison pins the number
// of rows too. A blank row compares equal to QString(), because Qt treats null and empty strings
// as equal.
QStringList urls(const ComposeModel &m) {
    QStringList out;
    for (const ComposeModel::MediaField &f : m.media())
        out.append(f.url);
    return out;
}

// A body that is not a JSON object comes back as an empty object, so looking up a key then gives
// an empty string and the comparison fails instead of the parse going unnoticed.
QJsonObject bodyOf(const fake::Request &r) {
    return QJsonDocument::fromJson(r.body).object();
}

// The form over the fixture's model, with the publishing API set, shown
// until its content is.
struct ShownForm {
    // Declared before the view because the view is given pointers to both: members are destroyed
    // in reverse order, so the view goes first while they still exist.
    Preferences prefs;
    RecordingDesktop desktop;
    std::unique_ptr<ComposeView> view;
    explicit ShownForm(ComposeFixture &f) {
        prefs.setValue(PublishGate::publishAPIBaseKey, QStringLiteral("https://api.example/"));
        view = std::make_unique<ComposeView>(PublishPageContext{&f.client, &prefs, &desktop, &f.farm}, f.model);
        view->resize(520, 620);
        // The page polls the service while shown: one read, then the poll
        // waits, as it would for its interval.
        f.sleeper.hold = true;
        view->show();
        // A failing QTRY macro only returns from this constructor, not from the test that called
        // it. Tests using ShownForm therefore ask QTest::currentTestFailed() straight after
        // building one.
        QTRY_COMPARE_WITH_TIMEOUT(view->gate()->currentFace(), PublishGate::Face::content, test::kPatienceMs);
    }
};

// A Thai caption of 1,953 characters, 252 of them a letter with SARA AM
// (U+0E33), which joins the letter before it: counted apart, the caption was
// 2,205 characters long.
QString thaiCaption() {
    const QString merit = QStringLiteral("ทำบุญตักบาตรยามเช้า น้ำใจงามของทุกคน ขอบคุณทุกคำอวยพร "); // 44, 3 with SARA AM
    const QString field = QStringLiteral("ทำนาดำน้ำจำคำ ");                                   // 8, 5 with SARA AM
    const QString sea = QStringLiteral("วันนี้อากาศดีมาก เราไปเที่ยวทะเลกัน ");                  // 29, none
    // 24 × 44 + 36 × 8 + 21 × 29 = 1056 + 288 + 609 = 1953 characters, with 24 × 3 + 36 × 5 = 252
    // SARA AM among them. Changing a phrase or a repeat count changes the totals that captionCount
    // and the two caption form tests expect.
    return merit.repeated(24) + field.repeated(36) + sea.repeated(21);
}

} // namespace

// The compose page's model and form against a farm and a publishing API in
// the process, with the dropped files scripted.
class ComposeTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ComposeFixture> f;
    // Looks the model up on each call, so it is valid only while the fixture holds one.
    // closingThePageMidSaveStillSubmits lets go of f->model and has to use its own pointer from
    // there on.
    ComposeModel &m() { return *f->model; }

private Q_SLOTS:
    // Qt Test runs init and cleanup around each data row as well as each plain test, so a row can
    // rewrite the fleet, the contexts or the answers without the next one seeing it.
    void init() { f = std::make_unique<ComposeFixture>(); }
    void cleanup() { f.reset(); }

    void aNewPageStartsEmpty() {
        QCOMPARE(m().deviceKey(), QString());
        QCOMPARE(m().contextState().phase, Phase::idle);
        QCOMPARE(m().kind(), QStringLiteral("image"));
        // An image has its one media row from the start, so this is a list holding one blank
        // entry, not an empty list.
        QCOMPARE(urls(m()), QStringList{QString()});
        QCOMPARE(m().caption(), QString());
        QCOMPARE(m().captionCounter(), QStringLiteral("0 / 2200"));
        QVERIFY(!m().isScheduled());
        // The proposed time is an hour (3600 s) after the fixture's clock, and it is there
        // although scheduling is still off.
        QCOMPARE(m().scheduledAt(), f->clock.epochSeconds() + 3600);
        QCOMPARE(m().mediaProblem(), std::nullopt);
        QCOMPARE(m().summarySentence(),
                 QStringLiteral("This post still needs a phone and an account, as soon as it is approved, driven by the agent."));
        // Phone, account and media are all missing here; the phone is the one reported.
        QCOMPARE(m().submitBlock(), Block::noPhone);
        QCOMPARE(m().accountHeader(), QStringLiteral("2 · Which account on that phone"));
        // On screen with no phone: nothing to read.
        m().appear();
        QCOMPARE(m().contextState().phase, Phase::idle);
        QCOMPARE(f->farmNet.count(QStringLiteral("/devices/farm-01/context")), 0);
    }

    // A phones value of -1 stands for a list the app refuses. The rows show that a list still held
    // wins over the connection: with two phones the picker stays whether or not the farm answers,
    // and only without a list does the reason for its absence decide the face.
    void phoneFaces_data() {
        QTest::addColumn<bool>("polled");
        QTest::addColumn<int>("phones");
        QTest::addColumn<ComposeModel::PhoneFace>("face");
        QTest::newRow("connected, phones") << true << 2 << ComposeModel::PhoneFace::picker;
        QTest::newRow("connected, no phones") << true << 0 << ComposeModel::PhoneFace::noPhones;
        QTest::newRow("not answering, last list kept") << false << 2 << ComposeModel::PhoneFace::picker;
        QTest::newRow("not answering, no list") << false << 0 << ComposeModel::PhoneFace::farmDown;
        // The farm answered with a list this app refuses: not "no phones".
        QTest::newRow("refused list") << true << -1 << ComposeModel::PhoneFace::unreadable;
    }
    void phoneFaces() {
        QFETCH(bool, polled);
        QFETCH(int, phones);
        QFETCH(ComposeModel::PhoneFace, face);
        ComposeFixture g;
        if (!polled)
            g.farmNet.handler = [](const fake::Request &) { return fake::Response{0, {}, true, false}; };
        if (phones == 0)
            g.fleet = {};
        // The key is a number here, which makes the whole list unreadable although the farm did
        // answer.
        if (phones < 0)
            g.fleet = {QJsonObject{{"key", 7}}};
        g.poll(); // the fixture's own poll saw two phones
        // A poll that gets no answer leaves the last list standing, so the two phones from the
        // fixture's poll would still give the picker. The row with an answered, empty fleet needs
        // no clearing, because that answer itself replaces the list.
        if ((!polled && phones == 0) || phones < 0)
            g.farm.setDevices({}); // no list held from before

        // Being connected follows from the farm answering, not from its list being usable: the
        // refused row is connected and has an unreadable reason at the same time.
        QCOMPARE(g.farm.connected(), polled);
        QCOMPARE(g.model->phoneFace(), face);
        QCOMPARE(g.model->unreadableReason().has_value(), phones < 0);
    }

    // Only the exact lower-case words add a remark. "Offline" with a capital matches none of them
    // and is shown as if nothing were wrong, so the comparison is case-sensitive and an unknown
    // status stays silent.
    void phoneRows_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("ready") << "ready" << "Harbor 07 — iPhone 15";
        QTest::newRow("offline") << "offline" << "Harbor 07 — iPhone 15 (offline)";
        QTest::newRow("quarantined") << "quarantined" << "Harbor 07 — iPhone 15 (needs attention)";
        QTest::newRow("other case") << "Offline" << "Harbor 07 — iPhone 15";
    }
    void phoneRows() {
        QFETCH(QString, status);
        QFETCH(QString, text);
        DeviceInfo d;
        d.name = QStringLiteral("Harbor 07");
        d.model = QStringLiteral("iPhone 15");
        d.status = status;
        QCOMPARE(ComposeModel::phoneRowText(d), text);
        // A name that would show as nothing: the phone's key stands in.
        DeviceInfo blank = d;
        blank.key = QStringLiteral("farm-07");
        // Three zero-width spaces: the string is not empty, so a plain isEmpty() test would let it
        // through and the row would seem to start at the dash.
        blank.name = QString(3, QChar(0x200B));
        QCOMPARE(ComposeModel::phoneRowText(blank), QString(text).replace(QStringLiteral("Harbor 07"), blank.key));
        const QList<ComposeModel::PhoneRow> rows = m().phoneRows();
        // The fixture's two phones follow a "Choose a phone…" row with an empty key, so phone n of
        // the list sits at row n + 1. The form tests rely on the same shift when they activate
        // index 2 for farm-02.
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0], (ComposeModel::PhoneRow{QString(), QStringLiteral("Choose a phone…")}));
        QCOMPARE(rows[1].key, QStringLiteral("farm-01"));
    }

    // The farm's names, platforms and usernames in the form's rows and
    // sentences: each on one line, cut, and fenced off from the words after
    // it.
    void rowsAndSentencesFenceTheFarmsWords() {
        // U+202E turns the direction of the text after it, U+2028 breaks the line, and the 200
        // letters test the cut. The string has 1 + 6 + 1 + 200 = 208 units and is used as name,
        // model, platform and username alike.
        const QString hostile = QStringLiteral("\u202EHarbor\u2028") + QString(200, QLatin1Char('W'));
        f->fleet = {ComposeFixture::phone("farm-03", hostile, 3, QStringLiteral("ready"), hostile)};
        f->contexts.insert("farm-03", ComposeFixture::accounts("farm-03", {ComposeFixture::account(hostile, hostile)}));
        f->poll();
        f->pick(QStringLiteral("farm-03"));
        QCOMPARE(m().contextState().phase, Phase::loaded);
        QStringList texts{m().accountHeader(), m().phoneCaption().value_or(QString()),
                          m().accountSentence().value_or(QString()), m().summarySentence()};
        texts << m().accountRows();
        for (const ComposeModel::PhoneRow &row : m().phoneRows())
            texts << row.text;
        // Four sentences, one account row and two phone rows (the "Choose a phone…" row and
        // farm-03) make seven. Without the count, a row missing from the model would simply leave
        // the loop less to check.
        QCOMPARE(texts.size(), 7);
        for (const QString &text : std::as_const(texts)) {
            QVERIFY2(test::OutsideText::fenced(text), qPrintable(text.left(120)));
            QVERIFY2(test::OutsideText::oneLine(text), qPrintable(text.left(120)));
            // Put in whole, the string would make a phone row at least 2 × 208 = 416 units long
            // and the summary, which names phone, platform and username, at least 3 × 208 = 624.
            // Both would break this bound.
            QVERIFY2(text.size() < 400, qPrintable(QString::number(text.size())));
        }
    }

    // Words are split at spaces alone: each gets an upper-case first letter and lower case for the
    // rest, so "tikTok" loses its inner capital and ".COM" is lowered as part of its word. Runs of
    // spaces survive as they are.
    void capitalized_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("lower") << "instagram" << "Instagram";
        QTest::newRow("mixed") << "tikTok" << "Tiktok";
        QTest::newRow("words") << "x com  app" << "X Com  App";
        QTest::newRow("dots stay in a word") << "x.COM" << "X.com";
        QTest::newRow("empty") << "" << "";
    }
    void capitalized() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(ComposeModel::capitalized(in), out);
    }

    void accountsOfThePickedPhone() {
        f->pick(QStringLiteral("farm-02"));
        QCOMPARE(m().contextState().phase, Phase::loaded);
        QCOMPARE(m().accountHeader(), QStringLiteral("2 · Which account on Harbor 02"));
        QCOMPARE(m().phoneCaption(),
                 QStringLiteral("Posts on this phone run through the account you pick next — the task list will name Harbor "
                                "02 explicitly."));
        QCOMPARE(m().accountRows(), (QStringList{"Tiktok — @harbor.farm", "Instagram — @barn"}));
        QCOMPARE(m().accountSentence(),
                 QStringLiteral("This is the account on Harbor 02 that will open the app and post: Tiktok, @harbor.farm."));
        m().setAccountIndex(1);
        QCOMPARE(m().selectedPhoneAccount()->username, QStringLiteral("barn"));
        // Another phone and back: the first account again.
        f->pick(QStringLiteral("farm-01"));
        f->pick(QStringLiteral("farm-02"));
        // The index chosen on farm-02 is not remembered per phone. Index 1 kept across a change of
        // phone could point at a different account, or past the end of a shorter list.
        QCOMPARE(m().accountIndex(), 0);
        // Picking the same phone reads nothing.
        const int reads = f->farmNet.count(QStringLiteral("/devices/farm-02/context"));
        m().setDeviceKey(QStringLiteral("farm-02"));
        QCOMPARE(f->farmNet.count(QStringLiteral("/devices/farm-02/context")), reads);
        // "Choose a phone…": idle, the answer gone, no read.
        const qsizetype farmCalls = f->farmNet.requests.size();
        m().setDeviceKey(QString());
        QCOMPARE(m().contextState().phase, Phase::idle);
        // The answer has to go together with the pick, or the accounts of the phone just left
        // could still be posted to.
        QVERIFY(!m().boundContext());
        QCOMPARE(f->farmNet.requests.size(), farmCalls);

        // Two identical recorded accounts: two rows, the second selects the
        // first.
        f->contexts.insert("farm-01", ComposeFixture::accounts(
                                          "farm-01", {ComposeFixture::account("ig", "a"), ComposeFixture::account("ig", "a")}));
        f->pick(QStringLiteral("farm-01"));
        QCOMPARE(m().accountRows().size(), 2);
        m().setAccountIndex(m().offsetOf(m().phoneAccounts()[1]));
        QCOMPARE(m().accountIndex(), 0);

        // A phone that left the farm's list: still picked, no longer named.
        f->fleet = {ComposeFixture::phone("farm-02", "Harbor 02", 2)};
        f->poll();
        QCOMPARE(m().deviceKey(), QStringLiteral("farm-01"));
        QVERIFY(!m().selectedDevice());
        QCOMPARE(m().accountHeader(), QStringLiteral("2 · Which account on that phone"));
        QCOMPARE(m().accountSentence(), QStringLiteral("This is the account on the phone that will open the app and post: Ig, @a."));
        QVERIFY(!m().phoneCaption());
        // The key, the context and the account are all still held, yet no draft can be built
        // without a listed phone, so there is nothing to save.
        QVERIFY(!m().currentDraft());
    }

    // A missing accounts entry and an empty list both count as a loaded phone without accounts. An
    // answer that names another phone is a failure even though it carries a usable account, since
    // that account belongs to a different device. An empty message column means the exact text is
    // not compared.
    void contextAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("phase");
        QTest::addColumn<QString>("message");
        QTest::newRow("no accounts entry") << 200 << QByteArray(R"({"device":"farm-01","role":"poster"})")
                                           << int(Phase::loaded) << QString();
        QTest::newRow("empty list") << 200 << QByteArray(R"({"device":"farm-01","accounts":[]})") << int(Phase::loaded)
                                    << QString();
        QTest::newRow("another phone")
            << 200 << QByteArray(R"({"device":"farm-09","accounts":[{"platform":"ig","username":"x"}]})")
            << int(Phase::failed)
            << QStringLiteral("The farm answered for a different phone than the one picked (answered for \"farm-09\", "
                              "picked \"farm-01\"). Pick the phone again; if it keeps happening, check the farm's device "
                              "record.");
        QTest::newRow("refused") << 500 << QByteArray(R"({"error":"database is locked"})") << int(Phase::failed)
                                 << QStringLiteral("context farm-01: database is locked");
        QTest::newRow("undecodable") << 200 << QByteArray("[1]") << int(Phase::failed) << QString();
    }
    void contextAnswers() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, phase);
        QFETCH(QString, message);
        f->contexts.insert("farm-01", {status, body});
        f->pick(QStringLiteral("farm-01"));
        QCOMPARE(int(m().contextState().phase), phase);
        if (!message.isEmpty())
            QCOMPARE(m().contextState().message, message);
        // A failure says either which phone's context could not be had or that the answer was for
        // another phone. This also covers the undecodable row, whose detail after the prefix is
        // left open.
        if (phase == int(Phase::failed)) {
            QVERIFY(m().contextState().message.startsWith(QStringLiteral("context farm-01: ")) ||
                    m().contextState().message.startsWith(QStringLiteral("The farm answered")));
            QVERIFY(!m().boundContext());
        } else {
            QVERIFY(m().phoneAccounts().isEmpty());
        }
        QVERIFY(!m().selectedPhoneAccount());
        // Loaded without accounts and failed come to the same for saving: the phone is picked, so
        // the missing account is what blocks.
        QCOMPARE(m().submitBlock(), Block::noAccount);
    }

    // A phone's context refused with a megabyte of one word as the farm's
    // error: the form says why in a few lines, wrapped inside the word, and
    // keeps to its window.
    void aMegabyteContextFailureKeepsToTheForm() {
        const ShownForm form(*f);
        if (QTest::currentTestFailed())
            return;
        ComposeView &view = *form.view;
        f->poll();
        // 1 << 20 is 1,048,576 letters with no space among them, so a label that wraps only
        // between words could not break the line and would ask for a width far beyond the
        // window's.
        f->contexts.insert("farm-01", {500, "{\"error\":\"" + QByteArray(1 << 20, 'x') + "\"}"});
        f->pick(QStringLiteral("farm-01"));
        QCOMPARE(int(m().contextState().phase), int(Phase::failed));
        // Layout requests raised by the new text are still queued in Qt's event loop. Without
        // settling them, the width and the faults below would be measured on the old layout.
        test::LayoutCheck::layOutPending();
        QCOMPARE(view.width(), 520);
        const QStringList faults = test::LayoutCheck::faults(&view);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        const QLabel *failure = view.findChild<QLabel *>(QStringLiteral("contextFailure"));
        QVERIFY(failure->isVisibleTo(&view));
        QVERIFY2(failure->text().startsWith(QStringLiteral("context farm-01: xxx")), qPrintable(failure->text().left(40)));
        // The line breaks put inside the word to wrap it are taken out before counting, so the
        // bound of 420 applies to the message's own characters and does not depend on how many
        // lines it takes.
        QVERIFY2(QString(failure->text()).remove(QLatin1Char('\n')).size() <= 420,
                 qPrintable(QString::number(failure->text().size())));
    }

    // The first phone's read comes back after the second phone's: it changes
    // nothing, answered or failed.
    void aLateAnswerForAnotherPhoneChangesNothing_data() {
        QTest::addColumn<int>("lateStatus");
        QTest::newRow("answered") << 200;
        QTest::newRow("failed") << 503;
    }
    void aLateAnswerForAnotherPhoneChangesNothing() {
        QFETCH(int, lateStatus);
        // Starts from the fixture's own farm-01 answer, so in the "answered" row the late reply is
        // a perfectly good one and only its lateness can keep it out.
        fake::Response late = f->contexts.value("farm-01");
        late.status = lateStatus;
        late.hold = true;
        f->contexts.insert("farm-01", late);
        // setDeviceKey only starts the read, which shows as loading here. pick, used for the
        // second phone, comes back with the read ended, so the phase can be compared right after
        // it.
        m().setDeviceKey(QStringLiteral("farm-01"));
        QCOMPARE(m().contextState().phase, Phase::loading);
        f->pick(QStringLiteral("farm-02"));
        QCOMPARE(m().contextState().phase, Phase::loaded);
        const QStringList second = m().accountRows();
        f->farmNet.release();
        // The right outcome is that nothing changes, so there is no condition to wait for. The
        // pause gives the released answer time to arrive and do its damage, if it were to.
        QTest::qWait(20);
        QCOMPARE(m().contextState().phase, Phase::loaded);
        QCOMPARE(m().accountRows(), second);
        QCOMPARE(m().boundContext()->deviceKey, QStringLiteral("farm-02"));

        // The same phone picked again while its first read is out: only the
        // newer read counts.
        f->contexts.insert("farm-01", late);
        // Picking the phone, clearing the pick and picking it again puts two reads for the same
        // key in flight. Comparing the answer's phone with the picked one cannot tell them apart,
        // so the model has to know which read is the latest.
        m().setDeviceKey(QStringLiteral("farm-01"));
        m().setDeviceKey(QString());
        f->contexts.insert("farm-01", ComposeFixture::accounts("farm-01", {ComposeFixture::account("x", "new")}));
        f->pick(QStringLiteral("farm-01"));
        f->farmNet.release();
        QTest::qWait(20);
        QCOMPARE(m().accountRows(), QStringList{"X — @new"});
    }

    void kindChanges_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QStringList>("notes");
        QTest::newRow("image to carousel fills to two")
            << "image" << QStringList{"https://a"} << "carousel" << QStringList{"https://a", ""} << QStringList();
        QTest::newRow("carousel to reel drops the rest")
            << "carousel" << QStringList{"https://a", "https://b", " https://c "} << "reel" << QStringList{"https://a"}
            << QStringList{"Switching to reel dropped these media refs: https://b, https://c"};
        QTest::newRow("one dropped") << "carousel" << QStringList{"", "https://b"} << "image" << QStringList{""}
                                     << QStringList{"Switching to image dropped this media ref: https://b"};
        QTest::newRow("blank rows drop silently")
            << "carousel" << QStringList{"https://a", "", "   "} << "story" << QStringList{"https://a"} << QStringList();
        QTest::newRow("between single kinds nothing moves")
            << "image" << QStringList{"farm-01/image/a.jpg"} << "story" << QStringList{"farm-01/image/a.jpg"}
            << QStringList();
    }
    void kindChanges() {
        QFETCH(QString, from);
        QFETCH(QStringList, rows);
        QFETCH(QString, to);
        QFETCH(QStringList, after);
        QFETCH(QStringList, notes);
        m().setKind(from);
        // A row list in the data has to fit its kind: addMedia stops at the kind's limit, so
        // eleven carousel rows, or two image rows, would keep this loop running for good.
        while (m().media().size() < rows.size())
            m().addMedia();
        for (int i = 0; i < rows.size(); ++i)
            m().setMediaURL(m().media()[i].id, rows[i]);
        // The references have to be in place before this switch, since what it drops and what it
        // notes is decided from the rows as they stand.
        m().setKind(to);
        QCOMPARE(urls(m()), after);
        QCOMPARE(m().discarded(), notes);
    }

    void carouselRowsStayBetweenTwoAndTen() {
        m().setKind(QStringLiteral("carousel"));
        QCOMPARE(m().media().size(), 2);
        QVERIFY(!m().canRemoveMedia());
        // Removing at the minimum is ignored by the model itself, not merely prevented by a
        // disabled button.
        m().removeMedia(m().media().first().id);
        QCOMPARE(m().media().size(), 2);
        // Two rows plus twelve requests would be 14; the model stops at ten and ignores the last
        // four.
        for (int i = 0; i < 12; ++i)
            m().addMedia();
        QCOMPARE(m().media().size(), 10);
        QVERIFY(!m().canAddMedia());
        QVERIFY(m().canRemoveMedia());
        // Rows are addressed by id, not by position, so a row stays the same one while others are
        // added or removed around it.
        const QUuid third = m().media()[2].id;
        m().removeMedia(third);
        QCOMPARE(m().media().size(), 9);
        // Nine rows shrink to the single row of an image, which can neither be removed nor joined
        // by another.
        m().setKind(QStringLiteral("image"));
        QVERIFY(!m().canAddMedia());
        QVERIFY(!m().canRemoveMedia());
    }

    void mediaProblem_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("phone");
        QTest::addColumn<QStringList>("refs");
        QTest::addColumn<QString>("problem");
        const QString syntax = ComposeModel::badReference;
        const QString foreign = ComposeModel::foreignUpload;
        // A null string stands for "no problem", matching the value_or(QString()) in the test
        // below.
        const QString ok;
        QTest::newRow("https") << "image" << true << QStringList{"https://cdn.example/a b.jpg"} << ok;
        QTest::newRow("upload of this phone and kind") << "image" << true << QStringList{"farm-01/image/a_1-x.jpg"} << ok;
        QTest::newRow("http") << "image" << true << QStringList{"http://cdn.example/a.jpg"} << syntax;
        QTest::newRow("upper-case scheme") << "image" << true << QStringList{"HTTPS://cdn.example/a.jpg"} << syntax;
        QTest::newRow("space") << "image" << true << QStringList{"farm-01/image/a b.jpg"} << syntax;
        QTest::newRow("non-ASCII letter") << "image" << true << QStringList{"farm-01/image/é.jpg"} << syntax;
        QTest::newRow("leading slash") << "image" << true << QStringList{"/farm-01/image/a.jpg"} << syntax;
        QTest::newRow("doubled slash") << "image" << true << QStringList{"farm-01//a.jpg"} << syntax;
        QTest::newRow("trailing slash") << "image" << true << QStringList{"farm-01/image/"} << syntax;
        QTest::newRow("dot segment") << "image" << true << QStringList{"farm-01/./a.jpg"} << syntax;
        QTest::newRow("dot-dot segment") << "image" << true << QStringList{"farm-01/../a.jpg"} << syntax;
        // "farm-01/image/" is 14 units long, so 498 letters make 512, the longest path accepted,
        // and 499 make 513.
        QTest::newRow("512 units") << "image" << true << QStringList{"farm-01/image/" + QString(498, 'a')} << ok;
        QTest::newRow("513 units") << "image" << true << QStringList{"farm-01/image/" + QString(499, 'a')} << syntax;
        QTest::newRow("typed for another kind") << "story" << true << QStringList{"farm-01/image/a.jpg"} << foreign;
        QTest::newRow("two segments") << "image" << true << QStringList{"farm-01/a.jpg"} << foreign;
        QTest::newRow("another phone") << "image" << true << QStringList{"farm-02/image/a.jpg"} << foreign;
        QTest::newRow("no phone: not compared") << "story" << false << QStringList{"farm-02/image/a.jpg"} << ok;
        // Blank rows do not count towards the carousel's minimum: one reference and one blank row
        // is a carousel of one.
        QTest::newRow("carousel of one") << "carousel" << true << QStringList{"https://a", ""} << ComposeModel::carouselTooFew;
        QTest::newRow("carousel of none") << "carousel" << false << QStringList{"", ""} << ComposeModel::carouselTooFew;
        QTest::newRow("eleven under carousel") << "carousel" << true << QStringList(11, "https://a")
                                               << "A carousel takes at most 10 media.";
        QTest::newRow("two under image") << "image" << true << QStringList{"https://a", "https://b"}
                                         << "A image takes exactly 1 media.";
        // A single kind without media is no media problem. The model reports that through
        // submitBlock as mediaCount, while an empty carousel is already covered by its own
        // minimum.
        QTest::newRow("none under reel") << "reel" << true << QStringList{""} << ok;
    }
    void mediaProblem() {
        QFETCH(QString, kind);
        QFETCH(bool, phone);
        QFETCH(QStringList, refs);
        QFETCH(QString, problem);
        // Over the rows themselves: some of these cannot arise through the
        // controls.
        QList<ComposeModel::MediaField> rows;
        // No upload is attached, so each reference is judged by its text alone. Rows that came
        // from an upload are measured as well, which anUploadedRowIsMeasuredAgainstTheKind covers.
        for (const QString &r : refs)
            rows.append({QUuid::createUuid(), r, std::nullopt});
        const std::optional<QString> key = phone ? std::optional<QString>(QStringLiteral("farm-01")) : std::nullopt;
        QCOMPARE(ComposeModel::mediaProblem(kind, rows, key).value_or(QString()), problem);
    }

    void anUploadedRowIsMeasuredAgainstTheKind() {
        f->pick(QStringLiteral("farm-01"));
        const QString ref = QStringLiteral("farm-01/image/a.jpg");
        // place does not refuse a file that breaks the rules; mediaProblem reports it afterwards.
        // 1500 × 1000 has an aspect of 1.5, inside 0.80–1.91, so the width is the only fault.
        QCOMPARE(m().place(ref, ComposeFixture::jpeg(1500, 1000)), std::nullopt);
        QCOMPARE(m().mediaProblem(),
                 QStringLiteral("An uploaded file does not satisfy the rules for a image: image width 1500px outside 320–1440"));
        // Its file passes the story rules, so the kind rule speaks next.
        m().setKind(QStringLiteral("story"));
        QCOMPARE(m().mediaProblem(), ComposeModel::foreignUpload);
        m().setKind(QStringLiteral("reel"));
        // The path names the image kind here as well, but the file's own faults are reported
        // before the mismatch of the path. The row keeps what is known of its upload across the
        // switch of kind and is measured again by the new kind's rules, with the violations joined
        // by semicolons.
        QCOMPARE(m().mediaProblem(), QStringLiteral("An uploaded file does not satisfy the rules for a reel: video must be "
                                                    "MP4 or MOV (got image/jpeg); video duration unknown — cannot validate "
                                                    "length"));
        // Edited away from its upload: an ordinary reference.
        m().setMediaURL(m().media().first().id, QStringLiteral("https://cdn.example/a.jpg"));
        QCOMPARE(m().mediaProblem(), std::nullopt);
    }

    // The rows with several setup words pin which reason wins when more than one applies:
    // cannotWrite comes before uploading, uploading and noAccount before captionTooLong, and
    // captionTooLong before mediaProblem. The form shows a single reason, so a change in this
    // order changes what the operator is told first.
    void submitBlocks_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<Block>("block");
        QTest::newRow("ready") << "" << Block::none;
        QTest::newRow("no API base beats everything") << "noapi,uploading,longcaption" << Block::cannotWrite;
        QTest::newRow("uploading") << "uploading,longcaption" << Block::uploading;
        QTest::newRow("no phone") << "nophone" << Block::noPhone;
        QTest::newRow("no account") << "noaccount,longcaption" << Block::noAccount;
        QTest::newRow("caption of 2201") << "longcaption,badref" << Block::captionTooLong;
        QTest::newRow("caption of 2200") << "fullcaption" << Block::none;
        QTest::newRow("media problem") << "badref" << Block::mediaProblem;
        QTest::newRow("no media") << "nomedia" << Block::mediaCount;
    }
    void submitBlocks() {
        QFETCH(QString, setup);
        QFETCH(Block, block);
        const QStringList s = setup.split(QLatin1Char(','));
        // Starts from a form that can be saved, so each setup word below breaks one thing and the
        // expected block has a single cause unless several words are given.
        f->ready();
        if (s.contains("noapi"))
            f->client.configureAPI(QStringLiteral("ftp://nowhere.example/"));
        // The held probe keeps the file in its check, so uploading is still true when the block is
        // read further down.
        if (s.contains("uploading")) {
            f->holdProbe = true;
            m().accept(file(QStringLiteral("a.jpg")));
        }
        // A key the farm's list does not have counts as no phone, although deviceKey is not empty.
        if (s.contains("nophone"))
            m().setDeviceKey(QStringLiteral("farm-77"));
        if (s.contains("noaccount")) {
            // The empty account list has to be scripted before the pick, which is what reads it.
            f->contexts.insert("farm-02", ComposeFixture::accounts("farm-02", {}));
            f->pick(QStringLiteral("farm-02"));
        }
        if (s.contains("longcaption"))
            m().setCaption(QString(2201, QLatin1Char('a')));
        if (s.contains("fullcaption"))
            m().setCaption(QString(2200, QLatin1Char('a')));
        if (s.contains("badref"))
            m().setMediaURL(m().media().first().id, QStringLiteral("http://a"));
        // Spaces alone count as a blank row, so this is missing media and not a bad reference.
        if (s.contains("nomedia"))
            m().setMediaURL(m().media().first().id, QStringLiteral("  "));
        QCOMPARE(m().submitBlock(), block);
        QCOMPARE(m().canSubmit(), block == Block::none);
        // Lets the held check run out before cleanup drops the fixture it belongs to.
        if (s.contains("uploading")) {
            f->holdProbe = false;
            f->probeLatch.release();
            QTRY_VERIFY_WITH_TIMEOUT(!m().uploading(), test::kPatienceMs);
        }
    }

    // The limit counts characters as a reader sees them, not UTF-16 units or code points. The
    // family emoji is four emoji and three joiners, 11 units in all, and counts as 1; 2200 sheep
    // are 4400 units and still fit; a line break counts as a character of its own, so "a\nb" has
    // 3.
    void captionCount_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("tooLong");
        QTest::newRow("family emoji") << QString::fromUtf8("👨‍👩‍👧‍👦") << 1 << false;
        QTest::newRow("flag") << QString::fromUtf8("🇩🇪") << 1 << false;
        QTest::newRow("accent as two code points") << QString::fromUtf8("e\u0301") << 1 << false;
        QTest::newRow("line break") << "a\nb" << 3 << false;
        QTest::newRow("2200 emoji") << QString::fromUtf8("🐑").repeated(2200) << 2200 << false;
        QTest::newRow("2201") << QString(2201, QLatin1Char('x')) << 2201 << true;
        // A letter and its marks are one character in every script, and an
        // emoji stays one beside them.
        QTest::newRow("2200 Myanmar syllables") << QStringLiteral("\u1000\u102D\u102F").repeated(2200) << 2200 << false;
        // The sheep, the space and one syllable of a letter with its vowel sign: 3.
        QTest::newRow("an emoji beside a Myanmar word") << QString::fromUtf8("🐑 \u1000\u102D") << 3 << false;
        // As Unicode has characters, where a guess by category split them.
        QTest::newRow("a Thai caption of 1,953 characters") << thaiCaption() << 1953 << false;
        QTest::newRow("2200 Thai letters with SARA AM") << QStringLiteral("น้ำ").repeated(2200) << 2200 << false;
        QTest::newRow("2201 Thai letters with SARA AM") << QStringLiteral("น้ำ").repeated(2201) << 2201 << true;
        // Two letters, each followed by its halfwidth voicing mark, make 2.
        QTest::newRow("halfwidth kana with voiced marks") << QStringLiteral("\uFF76\uFF9E\uFF8A\uFF9F") << 2 << false;
        QTest::newRow("copyright joined to registered") << QStringLiteral("\u00A9\u200D\u00AE") << 1 << false;
        QTest::newRow("emoji, two joiners, emoji") << QString::fromUtf8("👩\u200D\u200D👩") << 2 << false;
    }
    void captionCount() {
        QFETCH(QString, caption);
        QFETCH(int, count);
        QFETCH(bool, tooLong);
        m().setCaption(caption);
        QCOMPARE(ComposeModel::characterCount(caption), count);
        // The counter and the too-long flag have to agree with characterCount: a second way of
        // counting would let the form show 2200 and still refuse to save.
        QCOMPARE(m().captionCounter(), QString::number(count) + QStringLiteral(" / 2200"));
        QCOMPARE(m().captionTooLong(), tooLong);
    }

    // The Thai caption in the form: the counter reads 1953 of 2200 in its
    // usual colour, and both save buttons are enabled.
    void aThaiCaptionFarUnderTheLimitCanBeSaved() {
        const ShownForm form(*f);
        if (QTest::currentTestFailed())
            return;
        ComposeView &view = *form.view;
        f->ready();
        view.captionEditor()->setPlainText(thaiCaption());
        QCOMPARE(m().caption(), thaiCaption());
        const QLabel *counter = view.findChild<QLabel *>(QStringLiteral("captionCounter"));
        QCOMPARE(counter->text(), QStringLiteral("1953 / 2200"));
        QCOMPARE(counter->palette().color(QPalette::WindowText), Theme::textSecondary);
        // Both buttons depend on more than the caption, which is why ready() above supplied the
        // phone, the account and the media.
        QVERIFY(view.saveDraftButton()->isEnabled());
        QVERIFY(view.submitButton()->isEnabled());
    }

    // Megabytes pasted or dropped into the caption go in cut to the
    // editor's bound, after what was typed, and the note under the counter
    // says so; the counter reads past the limit in the problem colour and
    // neither button saves. A caption pasted a few thousand characters too
    // long goes in whole, to be cut down in place.
    void megabytesIntoTheCaptionAreCut() {
        const ShownForm form(*f);
        if (QTest::currentTestFailed())
            return;
        ComposeView &view = *form.view;
        f->ready();
        BoundedTextEdit *caption = view.captionEditor();
        // The editor's bound has to lie well above the limit, at least 4 × 2200 = 8800 characters,
        // or a caption somewhat too long would lose its end on being pasted instead of being
        // shortened by the operator.
        QVERIFY(caption->mostCharacters() >= 4 * ComposeModel::captionLimit);
        const QString fault = test::megabytesFault(caption);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        // The model has to hold what the editor kept, not what was pasted, or the post would carry
        // text the operator never saw.
        QCOMPARE(m().caption(), caption->toPlainText());
        // The emoji stop short of the limit; letters pasted after them go on
        // to the editor's bound, past it.
        test::pasteInto(caption, test::oneWord(4'000'000));
        QCOMPARE(m().caption(), caption->toPlainText());
        const QLabel *counter = view.findChild<QLabel *>(QStringLiteral("captionCounter"));
        // Four million letters fill whatever room is left, so the count lands exactly on the
        // editor's bound.
        QCOMPARE(counter->text(), QString::number(caption->mostCharacters()) + QStringLiteral(" / 2200"));
        QCOMPARE(counter->palette().color(QPalette::WindowText), Theme::quarantined);
        QVERIFY(!view.saveDraftButton()->isEnabled());
        QVERIFY(!view.submitButton()->isEnabled());

        // The editor is full at this point; without emptying it, the next paste would have no
        // room.
        caption->setPlainText(QString());
        const QString twice = thaiCaption() + thaiCaption();
        // Twice 1953 is 3906 characters: over the limit of 2200 but under the bound of at least
        // 8800, so nothing is cut and no note appears.
        test::pasteInto(caption, twice);
        QCOMPARE(m().caption(), twice);
        QVERIFY(caption->noteLabel()->isHidden());
        QCOMPARE(counter->text(), QStringLiteral("3906 / 2200"));
    }

    void summary_data() {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        // Monday 6 January 2025, 20:05 UTC.
        QTest::newRow("New York, US English") << "America/New_York" << "en_US" << "Monday 3:05 PM";
        // 20:05 UTC is 15:05 in New York (five hours behind), 21:05 in Berlin (one ahead) and
        // 05:05 on Tuesday in Tokyo (nine ahead). The weekday therefore has to be taken after the
        // conversion to the zone, and its language and the 12 or 24 hour clock come from the
        // locale.
        QTest::newRow("Berlin, German") << "Europe/Berlin" << "de_DE" << "Montag 21:05";
        QTest::newRow("Tokyo, British English") << "Asia/Tokyo" << "en_GB" << "Tuesday 05:05";
    }
    void summary() {
        QFETCH(QString, zone);
        QFETCH(QString, locale);
        QFETCH(QString, text);
        // Midnight UTC on 1 January 2025 is 1735689600; the 504,300 seconds from there are five
        // days plus 20 hours and 5 minutes.
        const double at = 1736193900.0;
        QCOMPARE(ComposeModel::summaryTime(at, QTimeZone(zone.toUtf8()), QLocale(locale)), text);

        // The page's own zone (the test's TZ) and US English.
        f->pick(QStringLiteral("farm-01"));
        m().setScheduled(true);
        m().setScheduledAt(at);
        // The sentence uses the process's own time zone while the expected text is built for UTC,
        // so the two match only when the test runs with its zone set to UTC.
        QCOMPARE(m().summarySentence(),
                 QStringLiteral("This post goes to Harbor 01 (Instagram, @harborfarm), ") +
                     ComposeModel::summaryTime(at, QTimeZone::utc(), QLocale(QLocale::English, QLocale::UnitedStates)) +
                     QStringLiteral(", driven by the agent."));
        QCOMPARE(ComposeModel::summaryTime(at, QTimeZone::utc(), QLocale(QLocale::English, QLocale::UnitedStates)),
                 QStringLiteral("Monday 8:05 PM"));
        // Past: still allowed, the hint shows.
        QVERIFY(m().scheduledPassed());
        // The boundary: a time one second ahead has not passed, while a time equal to the clock's
        // already has.
        m().setScheduledAt(f->clock.epochSeconds() + 1);
        QVERIFY(!m().scheduledPassed());
        m().setScheduledAt(f->clock.epochSeconds());
        QVERIFY(m().scheduledPassed());
    }

    // A drop, its check and its upload, as the operator sees the outcome.
    void accept_data() {
        // The last two columns count how often the file was read for upload and how often the API
        // was asked to sign one. Together they show how far a drop got: a file that breaks the
        // rules or lacks a target is not read, one that changed since its check is read but not
        // signed, and a refusal by the service comes after both.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("violations");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("uploaded");
        QTest::addColumn<int>("reads");
        QTest::addColumn<int>("uploads");
        QTest::newRow("passes: uploaded and placed") << "" << QStringList() << QString() << "farm-01/image/a1.jpg" << 1 << 1;
        QTest::newRow("breaks the rules")
            << "wide" << QStringList{"image width 1500px outside 320–1440"} << QString() << QString() << 0 << 0;
        QTest::newRow("a web link is an empty file")
            << "web" << QStringList{"file is empty", "image must be JPEG (got application/octet-stream)",
                                    "image dimensions unknown — cannot validate width/aspect"}
            << QString() << QString() << 0 << 0;
        QTest::newRow("no API base") << "noapi" << QStringList() << ComposeModel::needsAPIBase << QString() << 0 << 0;
        QTest::newRow("no phone") << "nophone" << QStringList() << ComposeModel::needsPhoneAndAccount << QString() << 0 << 0;
        QTest::newRow("no account") << "noaccount" << QStringList() << ComposeModel::needsPhoneAndAccount << QString() << 0
                                    << 0;
        QTest::newRow("changed since the probe") << "changed" << QStringList() << MediaFiles::changedMessage << QString()
                                                 << 1 << 0;
        QTest::newRow("upload refused") << "refused" << QStringList() << "Too many uploads today." << QString() << 1 << 1;
        QTest::newRow("finalised to no path") << "nopath" << QStringList() << PublishAPIError::nothingPlaced << QString() << 1
                                              << 1;
    }
    void accept() {
        QFETCH(QString, setup);
        QFETCH(QStringList, violations);
        QFETCH(QString, failure);
        QFETCH(QString, uploaded);
        QFETCH(int, reads);
        QFETCH(int, uploads);
        QUrl url = file(QStringLiteral("a.jpg"));
        // The default picture passes the image rules; the wide one fails on its width alone.
        f->metas.insert(url, setup == "wide" ? ComposeFixture::jpeg(1500, 1000) : ComposeFixture::jpeg());
        if (setup == "noaccount") {
            f->contexts.insert("farm-02", ComposeFixture::accounts("farm-02", {}));
            f->pick(QStringLiteral("farm-02"));
        } else if (setup != "nophone") {
            f->pick(QStringLiteral("farm-01"));
        }
        // Swapped after the metas entry was made for the local file, so nothing is scripted for
        // this URL. The name in the outcome is still a.jpg, taken from the end of the address.
        if (setup == "web")
            url = QUrl(QStringLiteral("https://cdn.example/a.jpg"));
        if (setup == "noapi")
            f->client.configureAPI(QStringLiteral("ftp://nowhere.example/"));
        if (setup == "changed")
            f->readAnswer = Error(MediaFiles::changedMessage);
        if (setup == "nopath")
            f->finalizedPath = QString();
        // The service's own words reach the operator unchanged. Only the signing call is given an
        // answer of its own, since a refused upload has no reason to go further.
        if (setup == "refused")
            f->api = [](const fake::Request &r) -> fake::Response {
                return r.url.path() == QLatin1String("/api/media/sign")
                           ? fake::Response{429, R"({"error":"Too many uploads today."})"}
                           : fake::Response{404, {}};
            };
        // Without the hold, the check could be over before the two lines after the drop look at
        // the state in between.
        f->holdProbe = true;
        QVERIFY(m().drop({url, file(QStringLiteral("b.jpg")), file(QStringLiteral("c.jpg"))}));
        QVERIFY(m().uploading());
        QVERIFY(!m().canSubmit());
        f->probeLatch.release();
        QTRY_VERIFY_WITH_TIMEOUT(!m().uploading(), test::kPatienceMs);
        // Of the three dropped files only the first is looked at. A file is probed even when no
        // phone, no account or no API base is set, so the operator learns about broken rules
        // first.
        QCOMPARE(f->probed, QList<QUrl>{url});
        const ComposeModel::CheckedFile checked = *m().checked();
        QCOMPARE(checked.name, QStringLiteral("a.jpg"));
        QCOMPARE(checked.violations, violations);
        QCOMPARE(checked.failure.value_or(QString()), failure);
        QCOMPARE(checked.uploaded.value_or(QString()), uploaded);
        // One read for each drop that passed its check and had somewhere to go; the other drops
        // stop before the file's content is needed.
        QCOMPARE(f->readsAsked.size(), reads);
        // The read is held to what the probe saw of the file.
        if (reads)
            QVERIFY(f->readsAsked.first().second == std::optional(f->stampOf(url)));
        QCOMPARE(f->apiCalls(QStringLiteral("/api/media/sign")).size(), uploads);
        if (!uploaded.isEmpty()) {
            QCOMPARE(urls(m()), QStringList{uploaded});
            QCOMPARE(m().media().first().uploaded->path, uploaded);
            // The phone goes in the signing call's query and the kind in the finalising call's
            // body, so both requests have to be looked at to see that the upload was filed under
            // the right pair.
            const fake::Request sign = f->apiCalls(QStringLiteral("/api/media/sign")).first();
            QCOMPARE(sign.url.query(), QStringLiteral("device=farm-01"));
            QCOMPARE(bodyOf(f->apiCalls(QStringLiteral("/api/media/finalize")).first())["kind"].toString(),
                     QStringLiteral("image"));
            QVERIFY(m().canSubmit());
        } else {
            // Whatever stopped the drop, the media row stays blank: a reference appears only after
            // the service has named the path.
            QCOMPARE(urls(m()), QStringList{QString()});
        }
    }

    // A drop goes with the phone picked when it was dropped and with whether
    // an account was picked on that phone then: picking another phone while
    // the file is checked changes neither.
    void aDropKeepsThePickOfItsMoment_data() {
        QTest::addColumn<bool>("accountAtDrop");
        QTest::newRow("dropped with an account, then a phone without") << true;
        QTest::newRow("dropped without an account, then a phone with one") << false;
    }
    void aDropKeepsThePickOfItsMoment() {
        QFETCH(bool, accountAtDrop);
        // Leaves farm-02 without accounts, so the two phones differ in exactly the thing under
        // test.
        f->contexts.insert("farm-02", ComposeFixture::accounts("farm-02", {}));
        const QString withAccount = QStringLiteral("farm-01"), without = QStringLiteral("farm-02");
        const QUrl url = file(QStringLiteral("a.jpg"));
        f->metas.insert(url, ComposeFixture::jpeg());
        f->pick(accountAtDrop ? withAccount : without);
        f->holdProbe = true;
        QVERIFY(m().drop({url}));
        // The pick changes while the probe is held, which is after the drop was taken and before
        // its outcome decides on an upload.
        f->pick(accountAtDrop ? without : withAccount);
        f->probeLatch.release();
        QTRY_VERIFY_WITH_TIMEOUT(!m().uploading(), test::kPatienceMs);
        const QList<fake::Request> signs = f->apiCalls(QStringLiteral("/api/media/sign"));
        if (accountAtDrop) {
            QCOMPARE(signs.size(), 1);
            QCOMPARE(signs.first().url.query(), QStringLiteral("device=farm-01"));
            QCOMPARE(m().checked()->failure, std::nullopt);
            QCOMPARE(m().checked()->uploaded, std::optional<QString>(f->finalizedPath));
        } else {
            // The phone picked by now does have an account, yet the drop is still refused for want
            // of one, and no signing call goes out.
            QCOMPARE(signs.size(), 0);
            QCOMPARE(m().checked()->failure, std::optional<QString>(ComposeModel::needsPhoneAndAccount));
        }
    }

    // A file is checked against the rules of the kind it was dropped under:
    // switching the kind meanwhile lets go of the drop, and nothing lands in
    // the post of the other kind.
    void aDropDoesNotOutliveItsKind() {
        f->ready();
        const QUrl url = file(QStringLiteral("a.jpg"));
        f->metas.insert(url, ComposeFixture::jpeg());
        f->holdProbe = true;
        QVERIFY(m().drop({url}));
        m().setKind(QStringLiteral("reel"));
        // The page is free as soon as the kind changes, although the probe of the dropped file is
        // still held.
        QVERIFY(!m().uploading());
        f->probeLatch.release();
        // Time for the released probe to come back. Since it should lead to nothing, there is no
        // condition that could be waited for instead.
        QTest::qWait(50);
        QCOMPARE(f->apiCalls(QStringLiteral("/api/media/sign")).size(), 0);
        // Looks at the uploads and not at the addresses, because ready() has already put an
        // ordinary reference in the row.
        for (const auto &field : m().media())
            QVERIFY(!field.uploaded);
    }

    void dropsAreRefusedWhileBusy() {
        f->ready();
        // A drop without files is refused and does not make the page busy, or the next drop would
        // be refused as well.
        QVERIFY(!m().drop({}));
        f->holdProbe = true;
        QVERIFY(m().drop({file(QStringLiteral("a.jpg"))}));
        QVERIFY(!m().drop({file(QStringLiteral("b.jpg"))}));
        QCOMPARE(m().submitBlock(), Block::uploading);
        f->probeLatch.release();
        QTRY_VERIFY_WITH_TIMEOUT(!m().uploading(), test::kPatienceMs);
        // One probe for two drops: the refused file was not even looked at.
        QCOMPARE(f->probed.size(), 1);

        // Holding the creation keeps the model in its submitting state long enough to try a drop
        // against it. The hold has to be set before save, which is what sends the request.
        f->createAnswer.hold = true;
        m().setMediaURL(m().media().first().id, QStringLiteral("https://cdn.example/a.jpg"));
        m().save(false);
        QVERIFY(m().submitting());
        QVERIFY(!m().drop({file(QStringLiteral("c.jpg"))}));
        f->net.release();
        QTRY_VERIFY_WITH_TIMEOUT(!m().submitting(), test::kPatienceMs);
        QCOMPARE(f->probed.size(), 1);
    }

    // Cancel while the upload runs: the page is free at once; the upload's
    // late success is noted, a late failure shows nothing; an older drop
    // never ends a newer one.
    void cancelDuringAnUpload_data() {
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("late success") << true;
        QTest::newRow("late failure") << false;
    }
    void cancelDuringAnUpload() {
        QFETCH(bool, succeeds);
        f->pick(QStringLiteral("farm-01"));
        const QUrl first = file(QStringLiteral("a.jpg"));
        f->metas.insert(first, ComposeFixture::jpeg());
        // The upload gets as far as its finalising call and stays there. This is the case that
        // matters for a cancel, because the service may place the file after the operator has
        // given up on it.
        f->holdFinalize = true;
        // The capture copies the old handler before the new one takes its place, so other calls
        // still get the fixture's answers. Calling f->api inside the lambda would call the lambda
        // itself without end.
        if (!succeeds)
            f->api = [api = f->api](const fake::Request &r) {
                fake::Response a = api(r);
                if (r.url.path() == QLatin1String("/api/media/finalize"))
                    a.status = 500;
                return a;
            };
        QVERIFY(m().drop({first}));
        // Waits until the finalising call is out and held; cancelling earlier would test an upload
        // that had not got that far.
        QTRY_COMPARE_WITH_TIMEOUT(f->net.held.size(), 1, test::kPatienceMs);
        m().cancelDrop();
        QVERIFY(!m().uploading());
        QVERIFY(m().checked()); // the check's outcome stays
        // A new drop, held in its probe, while the old upload is out.
        f->holdProbe = true;
        QVERIFY(m().drop({file(QStringLiteral("b.jpg"))}));
        f->net.release();
        // The late path is put among the discarded references with its own wording, so the
        // operator can still find the file. It does not go into the media row, which by now may be
        // meant for something else.
        if (succeeds)
            QTRY_COMPARE_WITH_TIMEOUT(m().discarded(), QStringList{ComposeModel::lateUpload + f->finalizedPath},
                                      test::kPatienceMs);
        QTest::qWait(20);
        // The second drop is still in its probe. Were the first upload's end to clear the busy
        // state, the page would look free while a file was being checked.
        QVERIFY(m().uploading());
        QCOMPARE(urls(m()), QStringList{QString()});
        if (!succeeds)
            QCOMPARE(m().discarded(), QStringList());
        // The second drop's check is let go and waited for, so that it does not outlast the test.
        f->probeLatch.release();
        QTRY_VERIFY_WITH_TIMEOUT(!m().uploading(), test::kPatienceMs);
    }

    // The upload goes into the first row that is blank after trimming. Without one, a carousel
    // below ten gets a new row at its end, while an image or a carousel of ten stays as it is and
    // the caller gets a sentence back.
    void place_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<bool>("full");
        QTest::newRow("empty row") << "image" << QStringList{""} << QStringList{"r"} << false;
        QTest::newRow("spaces count as free") << "image" << QStringList{"  "} << QStringList{"r"} << false;
        QTest::newRow("image already filled") << "image" << QStringList{"https://a"} << QStringList{"https://a"} << true;
        QTest::newRow("first free carousel row")
            << "carousel" << QStringList{"https://a", "", ""} << QStringList{"https://a", "r", ""} << false;
        QTest::newRow("full carousel grows")
            << "carousel" << QStringList{"https://a", "https://b"} << QStringList{"https://a", "https://b", "r"} << false;
        QTest::newRow("ten is the end") << "carousel" << QStringList(10, "https://a") << QStringList(10, "https://a") << true;
    }
    void place() {
        QFETCH(QString, kind);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, after);
        QFETCH(bool, full);
        m().setKind(kind);
        while (m().media().size() < rows.size())
            m().addMedia();
        for (int i = 0; i < rows.size(); ++i)
            m().setMediaURL(m().media()[i].id, rows[i]);
        // No result means the reference was placed. Otherwise the sentence ends with the reference
        // itself, so a file that is already uploaded can still be used by hand. place does not
        // look at the syntax, which is why "r" will do.
        const std::optional<QString> sentence = m().place(QStringLiteral("r"), ComposeFixture::jpeg());
        QCOMPARE(urls(m()), after);
        QCOMPARE(sentence, full ? std::optional<QString>(ComposeModel::slotsFull + QStringLiteral("r")) : std::nullopt);
    }

    // The bodies are compared byte for byte. That works because QJsonObject keeps its keys sorted
    // and the body is written without spaces, so the order of fields here is alphabetical. A
    // caption or a time that is not set leaves its key out altogether.
    void draftBodies_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("scheduled");
        QTest::addColumn<double>("at");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("no caption, no time")
            << "" << false << 0.0
            << QByteArray("{\"device\":\"farm-01\",\"kind\":\"image\",\"mediaRefs\":[\"https://cdn.example/a.jpg\"],\"platform\":\"instagram\",\"username\":\"harborfarm\"}");
        // Two spaces are sent as typed, since only an empty caption is left out. The time goes out
        // in milliseconds: 1735689600 s becomes 1735689600000.
        QTest::newRow("spaces as typed, midnight 2025")
            << "  " << true << 1735689600.0
            << QByteArray("{\"caption\":\"  \",\"device\":\"farm-01\",\"kind\":\"image\",\"mediaRefs\":[\"https://cdn.example/a.jpg\"],\"platform\":\"instagram\",\"scheduledAt\":1735689600000,\"username\":\"harborfarm\"}");
        // 1735689600.123456 s is 1735689600123.456 ms and goes out as ...123. The expected text
        // breaks its literal after \xA0 because the following b is a hex digit and would otherwise
        // be read as part of the escape.
        QTest::newRow("fraction of a millisecond truncated")
            << QString::fromUtf8("a\u00A0b\nc") << true << 1735689600.123456
            << QByteArray("{\"caption\":\"a\xC2\xA0" "b\\nc\",\"device\":\"farm-01\",\"kind\":\"image\",\"mediaRefs\":[\"https://cdn.example/a.jpg\"],\"platform\":\"instagram\",\"scheduledAt\":1735689600123,\"username\":\"harborfarm\"}");
    }
    void draftBodies() {
        QFETCH(QString, caption);
        QFETCH(bool, scheduled);
        QFETCH(double, at);
        QFETCH(QByteArray, expected);
        f->ready();
        m().setCaption(caption);
        m().setScheduled(scheduled);
        // The time is set in each row, even where scheduling is off, so the first row also shows
        // that a time alone does not schedule the post.
        m().setScheduledAt(at);
        m().save(false);
        QTRY_VERIFY_WITH_TIMEOUT(!m().submitting(), test::kPatienceMs);
        const QList<fake::Request> created = f->apiCalls(QStringLiteral("/api/jobs/device"));
        QCOMPARE(created.size(), 1);
        QCOMPARE(created.first().method, QByteArray("POST"));
        QCOMPARE(created.first().header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(created.first().body, expected);
        QCOMPARE(m().currentDraft()->deviceName, QStringLiteral("Harbor 01"));
    }

    // A carousel keeps its row order; blank rows stay out.
    void aCarouselSendsItsRowsInOrder() {
        f->pick(QStringLiteral("farm-01"));
        m().setKind(QStringLiteral("carousel"));
        // A new carousel has two rows; this adds the third, so that the blank one can sit in the
        // middle.
        m().addMedia();
        m().setMediaURL(m().media()[0].id, QStringLiteral("https://c/2.jpg"));
        m().setMediaURL(m().media()[1].id, QStringLiteral("   "));
        m().setMediaURL(m().media()[2].id, QStringLiteral(" https://c/1.jpg\n"));
        // References are trimmed when the draft is built, including the line break that a paste
        // can bring along.
        QCOMPARE(m().currentDraft()->mediaRefs, (QStringList{"https://c/2.jpg", "https://c/1.jpg"}));
    }

    // The form is emptied as soon as the job exists at the service, whatever becomes of the
    // submission. When creating it failed, the fields stay so that the operator can try again. In
    // the error column "*" means that some error has to show, without pinning its words.
    void saveOutcomes_data() {
        QTest::addColumn<bool>("thenSubmit");
        QTest::addColumn<int>("createStatus");
        QTest::addColumn<QByteArray>("createBody");
        QTest::addColumn<int>("submitStatus");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("success");
        QTest::addColumn<bool>("cleared");
        QTest::addColumn<int>("submits");
        const QByteArray job = R"({"id":"job-9","state":"draft"})";
        QTest::newRow("draft") << false << 201 << job << 0 << QString() << ComposeModel::savedDraft << true << 0;
        QTest::newRow("submitted") << true << 201 << job << 200 << QString() << ComposeModel::submitted << true << 1;
        QTest::newRow("creation refused") << true << 400 << QByteArray(R"({"error":"Unknown post kind."})") << 200
                                          << "Unknown post kind." << QString() << false << 0;
        // A 404 on creation gets the app's own sentence naming the phone, as the service's "no"
        // would tell the operator nothing.
        QTest::newRow("phone unknown to the service")
            << true << 404 << QByteArray(R"({"error":"no"})") << 200
            << "The publishing service does not know the phone Harbor 01 (HTTP 404), so nothing was saved." << QString()
            << false << 0;
        QTest::newRow("a reply that is not a job") << false << 201 << QByteArray(R"({"id":9})") << 0 << "*" << QString()
                                                   << false << 0;
        // The draft exists although the submission failed, so both the error and the emptied form
        // are expected. Leaving the fields filled would invite a second press and with it a second
        // copy of the post.
        QTest::newRow("submit refused")
            << true << 201 << job << 409 << "The draft was saved, but submitting it failed: Only drafts can be submitted. It "
                                            "is on Tasks as a draft — submit it from there rather than composing it again."
            << QString() << true << 1;
    }
    void saveOutcomes() {
        QFETCH(bool, thenSubmit);
        QFETCH(int, createStatus);
        QFETCH(QByteArray, createBody);
        QFETCH(int, submitStatus);
        QFETCH(QString, error);
        QFETCH(QString, success);
        QFETCH(bool, cleared);
        QFETCH(int, submits);
        f->createAnswer = {createStatus, createBody};
        f->submitAnswer = {submitStatus, submitStatus == 200 ? QByteArray(R"({"id":"job-9","state":"pending_approval"})")
                                                             : QByteArray(R"({"error":"Only drafts can be submitted."})")};
        f->ready();
        // Comes after ready(), which fills the one row of an image. The switch keeps that row and
        // adds a blank second one, and the next line relies on it being there.
        m().setKind(QStringLiteral("carousel"));
        m().setMediaURL(m().media()[1].id, QStringLiteral("https://cdn.example/b.jpg"));
        m().setCaption(QStringLiteral("Lambs"));
        m().setScheduled(true);
        m().save(thenSubmit);
        // save returns while its requests are still under way, and the form is blocked from that
        // moment.
        QVERIFY(m().submitting());
        QVERIFY(!m().canSubmit());
        QTRY_VERIFY_WITH_TIMEOUT(!m().submitting(), test::kPatienceMs);
        if (error == QLatin1String("*"))
            QVERIFY(m().error() && !m().error()->isEmpty());
        else
            QCOMPARE(m().error().value_or(QString()), error);
        QCOMPARE(m().success().value_or(QString()), success);
        // The job's address is built from the id in the creation's reply, so this also shows that
        // the reply was read.
        const QList<fake::Request> decided = f->apiCalls(QStringLiteral("/api/jobs/job-9"));
        QCOMPARE(decided.size(), submits);
        if (submits)
            QCOMPARE(decided.first().body, QByteArray(R"({"action":"submit"})"));
        // Phone, account and kind stay for the next post.
        QCOMPARE(m().deviceKey(), QStringLiteral("farm-01"));
        QVERIFY(m().selectedPhoneAccount());
        QCOMPARE(m().kind(), QStringLiteral("carousel"));
        if (cleared) {
            // Two blank rows and not one, since the kind stays a carousel and its minimum still
            // applies.
            QCOMPARE(urls(m()), (QStringList{QString(), QString()}));
            QCOMPARE(m().caption(), QString());
            QVERIFY(!m().isScheduled());
            QVERIFY(!m().checked());
        } else {
            QCOMPARE(urls(m()), (QStringList{"https://cdn.example/a.jpg", "https://cdn.example/b.jpg"}));
            QCOMPARE(m().caption(), QStringLiteral("Lambs"));
            QVERIFY(m().isScheduled());
        }
    }

    void aSecondPressCreatesNothing() {
        f->ready();
        // The creation stays open while the later presses arrive, which is when a second post
        // could come about.
        f->createAnswer.hold = true;
        m().save(true);
        m().save(true);
        m().save(false);
        QCOMPARE(m().submitBlock(), Block::submitting);
        f->net.release();
        QTRY_VERIFY_WITH_TIMEOUT(!m().submitting(), test::kPatienceMs);
        // One creation and one submission for three presses. The last press asked for a draft
        // only, and it does not change what the first one set out to do.
        QCOMPARE(f->apiCalls(QStringLiteral("/api/jobs/device")).size(), 1);
        QCOMPARE(f->apiCalls(QStringLiteral("/api/jobs/job-9")).size(), 1);
        // A new page's buttons start off; nothing of the old error stays.
        QCOMPARE(m().error(), std::nullopt);
    }

    // The sheet closes while the job is being created: the model lives on
    // and still submits it.
    void closingThePageMidSaveStillSubmits() {
        Preferences prefs;
        RecordingDesktop desktop;
        f->ready();
        f->createAnswer.hold = true;
        // Watches the model without keeping it alive: the pointer turns null when the model is
        // destroyed, which the last check waits for.
        QPointer<ComposeModel> model = f->model.get();
        auto view = std::make_unique<ComposeView>(PublishPageContext{&f->client, &prefs, &desktop, &f->farm}, f->model);
        // The fixture gives up its share, so the view is the model's only holder outside the save
        // itself. From here on m() must not be used.
        f->model.reset();
        view->submitButton()->click();
        QVERIFY(model->submitting());
        // The view goes right after the click, while the save is still under way, so the model now
        // lives by the save alone.
        view.reset();
        // The creation is with the service only now, with the page already gone. Releasing it
        // earlier would not test a reply that arrives after closing.
        QTRY_COMPARE_WITH_TIMEOUT(f->net.held.size(), 1, test::kPatienceMs);
        f->net.release();
        QTRY_COMPARE_WITH_TIMEOUT(f->apiCalls(QStringLiteral("/api/jobs/job-9")).size(), 1, test::kPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(!model, test::kPatienceMs); // and then it goes
    }

    // On an organisation with nothing listed yet, the poll's reads neither
    // take the form off screen nor read the phone again: the phone and the
    // account the operator picked stay picked.
    void pollLeavesTheChoiceAlone() {
        Preferences prefs;
        prefs.setValue(PublishGate::publishAPIBaseKey, QStringLiteral("https://api.example/"));
        RecordingDesktop desktop;
        ComposeView view(PublishPageContext{&f->client, &prefs, &desktop, &f->farm}, f->model);
        f->sleeper.hold = true;
        view.show();
        QTRY_VERIFY_WITH_TIMEOUT(!f->client.isLoading(), test::kPatienceMs);
        QCOMPARE(view.gate()->currentFace(), PublishGate::Face::content);
        // QComboBox emits activated when a user chooses an item and not when code sets the index,
        // so the test sends the signal itself. Index 2 is farm-02, after the "Choose a phone…" row
        // and farm-01.
        Q_EMIT view.phonePicker()->activated(2);
        QTRY_COMPARE_WITH_TIMEOUT(m().contextState().phase, Phase::loaded, test::kPatienceMs);
        Q_EMIT view.accountPicker()->activated(1);
        QCOMPARE(m().selectedPhoneAccount()->username, QStringLiteral("barn"));
        // Taken after the phone's context was read; any further call to the farm in the two polls
        // below would raise the number.
        const qsizetype contextReads = f->farmNet.requests.size();

        // Holds the replies to the poll's reads, so the form can be looked at while the client is
        // loading and not just before and after.
        f->holdTables = true;
        for (int poll = 0; poll < 2; ++poll) {
            // Waiting for the parked poll makes sure there is something to release. The hold stays
            // on, so the poll parks again after its reads and the second round starts from the
            // same point.
            QTRY_COMPARE_WITH_TIMEOUT(f->sleeper.parked(), 1, test::kPatienceMs);
            f->sleeper.release();
            QTRY_VERIFY_WITH_TIMEOUT(f->client.isLoading(), test::kPatienceMs);
            QCOMPARE(view.gate()->currentFace(), PublishGate::Face::content);
            f->net.release();
            QTRY_VERIFY_WITH_TIMEOUT(!f->client.isLoading(), test::kPatienceMs);
        }
        QCOMPARE(view.gate()->currentFace(), PublishGate::Face::content);
        QCOMPARE(f->farmNet.requests.size(), contextReads);
        QCOMPARE(m().accountIndex(), 1);
        QCOMPARE(m().selectedPhoneAccount()->username, QStringLiteral("barn"));
        // Sending the signal did not move the box itself, so index 1 shows that the form follows
        // the model's choice and that the polls did not set it back to the first account.
        QCOMPARE(view.accountPicker()->currentIndex(), 1);
    }

    // Pressing "Save and submit for approval" leaves the page where it is:
    // the button keeps the keyboard while it is disabled, and what the save
    // came to shows under it, in view.
    void theOutcomeOfASaveStaysInView() {
        Preferences prefs;
        prefs.setValue(PublishGate::publishAPIBaseKey, QStringLiteral("https://api.example/"));
        RecordingDesktop desktop;
        ComposeView view(PublishPageContext{&f->client, &prefs, &desktop, &f->farm}, f->model);
        Theme::tovrelChrome(&view);
        // Short: the fields above the button are out of view once it is.
        view.resize(520, 400);
        f->sleeper.hold = true;
        view.show();
        // Keyboard focus can only be checked in an active window.
        QVERIFY(QTest::qWaitForWindowActive(&view, test::kPatienceMs));
        QTRY_COMPARE_WITH_TIMEOUT(view.gate()->currentFace(), PublishGate::Face::content, test::kPatienceMs);
        f->ready();
        QPushButton *submit = view.submitButton();
        QTRY_VERIFY_WITH_TIMEOUT(submit->isEnabled(), test::kPatienceMs);
        auto *scroll = view.findChild<QScrollArea *>();
        QVERIFY(scroll);
        // Scrolls to the button before it gets the focus, so that the position noted below is one
        // the page has already settled on.
        scroll->ensureWidgetVisible(submit, 0, 0);
        submit->setFocus(Qt::TabFocusReason);
        const int before = scroll->verticalScrollBar()->value();
        // Makes sure the form really is scrolled. At 0 the comparison after the key press would
        // hold even if the page jumped to its top.
        QVERIFY(before > 0);

        f->createAnswer.hold = true;
        // Space presses the focused button as a keyboard user would; a plain click() would not
        // show what happens to the focus.
        QTest::keyClick(submit, Qt::Key_Space);
        QVERIFY(m().submitting());
        QVERIFY(!submit->isEnabled());
        // Qt normally moves the focus on from a widget that is disabled, and a scroll area follows
        // the focus to its new place. Either would take the page away from the button just
        // pressed.
        QCOMPARE(scroll->verticalScrollBar()->value(), before);
        QCOMPARE(QApplication::focusWidget(), submit);
        f->net.release();
        QTRY_VERIFY_WITH_TIMEOUT(!m().submitting(), test::kPatienceMs);
        auto *success = view.findChild<QLabel *>(QStringLiteral("saveSuccess"));
        QTRY_VERIFY_WITH_TIMEOUT(success->isVisible(), test::kPatienceMs);
        // isVisible() is also true for a label scrolled out of sight, so its place within the
        // scroll area has to be checked separately.
        QTRY_VERIFY_WITH_TIMEOUT(test::inView(scroll, success), test::kPatienceMs);
    }

    // A phone's model from the farm can run to kilobytes. The picker asks
    // for a name's width, not the longest item's; its open list is no wider
    // than the sheet from the picker on (not the whole screen), cuts the
    // item with an ellipsis there and holds it in the item's tooltip.
    void aLongModelKeepsThePickerInTheSheet() {
        const QString model(65536, QLatin1Char('M'));
        f->fleet.append(ComposeFixture::phone("farm-03", "Harbor 03", 3, QStringLiteral("ready"), model));
        // Brings the third phone into the list before the form is built, so the picker opens with
        // four items.
        f->poll();
        const ShownForm form(*f);
        if (QTest::currentTestFailed())
            return;
        ComposeView &view = *form.view;
        QComboBox *phones = view.phonePicker();
        QCOMPARE(phones->count(), 4);
        // The size hint is what a layout asks a widget for. Sized by its longest item, the picker
        // would push the form wider than its window.
        QVERIFY2(phones->sizeHint().width() <= view.width(), qPrintable(QString::number(phones->sizeHint().width())));
        phones->showPopup();
        // The open list is a top-level window of its own, and its width is not bounded by the
        // form's layout.
        QWidget *list = phones->view()->window();
        QTRY_VERIFY_WITH_TIMEOUT(list->isVisible(), test::kPatienceMs);
        // The room from the picker's left edge to the sheet's right edge. The list may still be as
        // wide as the picker itself, hence the larger of the two below.
        const int fromPicker = view.width() - phones->mapTo(&view, QPoint(0, 0)).x();
        QVERIFY2(list->width() <= std::max(phones->width(), fromPicker),
                 qPrintable(QStringLiteral("%1 wide").arg(list->width())));
        phones->hidePopup();
        QTextDocument tip;
        // The tooltip is HTML, so it is turned back into plain text before its words are compared
        // and counted. Item 3 is the added phone.
        tip.setHtml(phones->itemData(3, Qt::ToolTipRole).toString());
        // The farm's words are cut before they are shown, there too.
        const QString shown = tip.toPlainText();
        QVERIFY2(shown.startsWith(QStringLiteral("Harbor 03 — ") + model.left(40)), qPrintable(shown.left(80)));
        // Far below the 65,536 letters of the model, and still long enough to show much more than
        // the row does.
        QVERIFY2(shown.size() < 2'300, qPrintable(QString::number(shown.size())));
    }

    // A file dropped on the page is taken as a copy, whatever the drag
    // proposed: the page reads the file to check and upload it, and a file
    // manager told, as the pointer moved, that its file would be moved
    // removes it. A drag that may only be moved is refused, and nothing of
    // it is read.
    void aDroppedFileIsTakenAsACopy_data() {
        // The expected list has one entry for each answer the drop target gave: three when the
        // file is accepted, a single "ignore" when it is refused. The last check of the test reads
        // the list's length as whether the file was taken.
        QTest::addColumn<int>("offered");
        QTest::addColumn<QStringList>("taken");
        QTest::newRow("to be copied or moved") << int(Qt::CopyAction | Qt::MoveAction)
                                               << QStringList{"copy", "copy", "copy"};
        QTest::newRow("to be moved only") << int(Qt::MoveAction) << QStringList{"ignore"};
    }

    void aDroppedFileIsTakenAsACopy() {
        QFETCH(int, offered);
        QFETCH(QStringList, taken);
        f->metas.insert(file(QStringLiteral("one.jpg")), ComposeFixture::jpeg());
        ComposeDropZone zone(m());
        QMimeData data;
        test::carryFile(data, file(QStringLiteral("one.jpg")));
        QCOMPARE(test::takenAs(zone.target(), data, Qt::DropActions(offered)), taken);
        QTRY_VERIFY_WITH_TIMEOUT(!m().uploading(), test::kPatienceMs);
        // No phone is picked here, so the file cannot be uploaded, but an accepted drop is still
        // probed. A count of 0 therefore means the drop did not get through at all.
        QCOMPARE(f->probed.size(), taken.size() == 3 ? 1 : 0);
    }

    // The form over the model: pickers, kinds, rows, caption, time, drop.
    void theFormDrivesTheModel() {
        Preferences prefs;
        prefs.setValue(PublishGate::publishAPIBaseKey, QStringLiteral("https://api.example/"));
        RecordingDesktop desktop;
        ComposeView view(PublishPageContext{&f->client, &prefs, &desktop, &f->farm}, f->model);
        Theme::tovrelChrome(&view);
        Theme::pills(&view);
        view.resize(520, 620);
        // The page polls the service while shown: one read, then the poll
        // waits, as it would for its interval.
        f->sleeper.hold = true;
        view.show();
        QTRY_COMPARE_WITH_TIMEOUT(view.gate()->currentFace(), PublishGate::Face::content, test::kPatienceMs);

        QComboBox *phones = view.phonePicker();
        QCOMPARE(phones->count(), 3);
        QCOMPARE(phones->itemText(0), QStringLiteral("Choose a phone…"));
        QCOMPARE(phones->itemText(2), QStringLiteral("Harbor 02 — iPhone 15"));
        // Setting the index alone does not emit activated, which is what tells the model of a
        // choice, so both steps are needed to act as a user does.
        phones->setCurrentIndex(2);
        Q_EMIT phones->activated(2);
        QTRY_COMPARE_WITH_TIMEOUT(m().contextState().phase, Phase::loaded, test::kPatienceMs);
        QCOMPARE(view.accountPicker()->count(), 2);
        QVERIFY(view.accountPicker()->isVisibleTo(&view));
        Q_EMIT view.accountPicker()->activated(1);
        QCOMPARE(m().accountIndex(), 1);

        view.kindButtons()[1]->click();
        QCOMPARE(m().kind(), QStringLiteral("carousel"));
        QCOMPARE(view.mediaFields().size(), 2);
        // The keys arrive one by one in the same line edit, each changing the model. Were the rows
        // rebuilt on such a change, the field would be gone halfway through the address.
        QTest::keyClicks(view.mediaFields()[0], QStringLiteral("https://cdn.example/a.jpg"));
        QCOMPARE(m().media()[0].url, QStringLiteral("https://cdn.example/a.jpg"));

        // The caption as typed, no-break space kept.
        const QString typed = QString::fromUtf8("Lambs\u00A0& ewes\nspring");
        view.captionEditor()->setPlainText(typed);
        QCOMPARE(ComposeView::typedText(*view.captionEditor()), typed);
        QCOMPARE(m().caption(), typed);
        // toPlainText turns the no-break space into an ordinary one, which is why the form reads
        // its caption through typedText.
        QVERIFY(view.captionEditor()->toPlainText() != typed);

        // The time reaches the model only from an edit, to the minute.
        const double opening = m().scheduledAt();
        QCOMPARE(opening, f->clock.epochSeconds() + 3600);
        // The switch turns scheduling on and leaves the proposed time alone.
        view.findChild<QAbstractButton *>(QStringLiteral("scheduleToggle"))->click();
        QVERIFY(m().isScheduled());
        QCOMPARE(m().scheduledAt(), opening);
        // 1900000030 is 10 seconds past a full minute (31,666,667 × 60 = 1900000020). The editor's
        // seconds are dropped, not rounded.
        view.timeEditor()->setDateTime(QDateTime::fromSecsSinceEpoch(1900000030));
        QCOMPARE(m().scheduledAt(), 1900000020.0);

        // A drop of three files checks the first.
        f->metas.insert(file(QStringLiteral("one.jpg")), ComposeFixture::jpeg(320, 500));
        QMimeData data;
        data.setUrls({file(QStringLiteral("one.jpg")), file(QStringLiteral("two.jpg")), file(QStringLiteral("three.jpg"))});
        QVERIFY(view.dropZone()->dropData(&data));
        QTRY_VERIFY_WITH_TIMEOUT(!m().uploading(), test::kPatienceMs);
        QCOMPARE(f->probed, QList<QUrl>{file(QStringLiteral("one.jpg"))});
        QCOMPARE(view.dropZone()->outcomeTexts(),
                 (QStringList{"one.jpg would be rejected, so it was not uploaded:",
                              QString::fromUtf8("• image aspect 0.64 outside 0.80–1.91 (4:5 … 1.91:1)")}));

        // The rejected drop left this second row blank, so the typed address is its whole content
        // and the carousel now has its two media.
        QTest::keyClicks(view.mediaFields()[1], QStringLiteral("https://cdn.example/b.jpg"));
        QVERIFY(view.submitButton()->isEnabled());
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("summary"))->accessibleName(),
                 QStringLiteral("Summary: ") + m().summarySentence());
        view.saveDraftButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(view.findChild<QLabel *>(QStringLiteral("saveSuccess"))->text(),
                                  ComposeModel::savedDraft, test::kPatienceMs);
        QCOMPARE(view.captionEditor()->toPlainText(), QString());
        // After the save the carousel keeps its two rows, now blank, and without media the submit
        // button is off again.
        QCOMPARE(view.mediaFields().size(), 2);
        QCOMPARE(view.mediaFields()[0]->text(), QString());
        QVERIFY(!view.submitButton()->isEnabled());
        // The account picked in the form reaches the request: barn is index 1 on farm-02, while
        // the default would have been the first account.
        QCOMPARE(bodyOf(f->apiCalls(QStringLiteral("/api/jobs/device")).first())["username"].toString(),
                 QStringLiteral("barn"));
    }
};

// Supplies main with the application object the widgets need. The include after it pulls in moc's
// output, which a Q_OBJECT class declared in a .cpp file needs in order to link.
QTEST_MAIN(ComposeTest)
#include "ComposeTest.moc"

// The agent context card against a scripted farm: the draft as it is sent,
// loading with its fences, saving with the erase confirmation and the
// conflict note, and the card's header, hint, notes and Save button.
#include "AgentFixture.h"

#include "agent/AgentChatView.h"
#include "agent/AgentContextEditor.h"
#include "agent/AgentContextModel.h"
#include "agent/GrowingTextEdit.h"
#include "design/ElidingLineEdit.h"
#include "devices/DeviceDetailView.h"
#include "screens/PhoneWindow.h"
#include "screens/PhoneWindowDrawer.h"
#include "screens/PhoneWindowModel.h"
#include "support/LayoutCheck.h"
#include "support/Pasting.h"
#include "support/Patience.h"
#include "support/PlainPhoneViews.h"

#include <QAbstractButton>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

using namespace tovrel;
using namespace tovrel::test;

namespace {

const QString contextPath = QStringLiteral("/devices/k1/context");

QJsonObject stored(const QJsonObject &fields = {}) {
    QJsonObject o = fields;
    o.insert("device", "k1");
    return o;
}

// 1750000000 is 15:06:40 UTC.
constexpr double savedAt = 1'750'000'000.0;

} // namespace

Q_DECLARE_METATYPE(tovrel::DeviceContextRecord)

class AgentContextTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AgentFarm> f;

    std::shared_ptr<AgentContextModel> loaded(const QJsonObject &reply) {
        f->server.enqueue(contextPath, FakeHttpReply::json(200, reply));
        auto m = AgentContextModel::create(*f->farm, QStringLiteral("k1"));
        await(m->load());
        return m;
    }

    // The card where it is embedded: in the phone window's controls drawer
    // at the window's smallest size, or in the detail sheet.
    std::unique_ptr<QWidget> cardHost(bool sheet) {
        PhoneWindowViews views = plainPhoneViews();
        FarmClient &farm = *f->farm;
        views.contextEditor = [&farm](const QString &key, QWidget *parent) -> QWidget * {
            return new AgentContextEditor(farm, key, parent);
        };
        views.agentChat = [&farm](const QString &name, const QString &key, QWidget *parent) -> QWidget * {
            return new AgentChatView(farm, name, key, parent);
        };
        if (sheet)
            return std::make_unique<DeviceDetailDialog>(farm, QStringLiteral("k1"), views);
        auto window = std::make_unique<PhoneWindow>(QStringLiteral("k1"), farm, views);
        window->model()->setActiveDrawer(PhoneWindowDrawer::controlsDrawer);
        window->resize(window->minimumSizeHint());
        return window;
    }

    // Shows `host` and finds its card once the card's context has loaded.
    AgentContextEditor *shownCard(QWidget *host) {
        host->show();
        if (!QTest::qWaitForWindowExposed(host, kPatienceMs))
            return nullptr;
        auto *card = host->findChild<AgentContextEditor *>();
        return card && settle([&] { return card->model().loaded(); }) ? card : nullptr;
    }

private Q_SLOTS:
    void init() {
        f = std::make_unique<AgentFarm>();
        QVERIFY(f->start());
    }
    void cleanup() { f.reset(); }

    void currentRecord_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QStringList>("rows"); // platform, username, ...
        QTest::addColumn<DeviceContextRecord>("expected");

        QTest::newRow("blank") << "" << "" << QStringList() << DeviceContextRecord{};
        QTest::newRow("spaces and tabs only") << " \t " << "\u00a0 " << QStringList{" ", "\t"} << DeviceContextRecord{};
        QTest::newRow("trimmed role") << "  QA phone\t" << "" << QStringList()
                                      << DeviceContextRecord{QString("QA phone"), std::nullopt, std::nullopt};
        QTest::newRow("notes keep their line break") << "" << "  Log in first.\n  " << QStringList()
                                                     << DeviceContextRecord{std::nullopt, QString("Log in first.\n"), std::nullopt};
        QTest::newRow("half rows are kept, blank ones dropped")
            << "" << "" << QStringList{" instagram ", "", "", "", "", " bob"}
            << DeviceContextRecord{std::nullopt, std::nullopt,
                                   QList<DeviceAccount>{{"instagram", ""}, {"", "bob"}}};
    }

    void currentRecord() {
        QFETCH(QString, role);
        QFETCH(QString, notes);
        QFETCH(QStringList, rows);
        QFETCH(DeviceContextRecord, expected);
        auto m = loaded(stored());
        m->setRole(role);
        m->setNotes(notes);
        for (int i = 0; i + 1 < rows.size(); i += 2) {
            const QUuid id = m->addAccount();
            m->setAccountPlatform(id, rows[i]);
            m->setAccountUsername(id, rows[i + 1]);
        }
        QCOMPARE(m->currentRecord(), expected);
    }

    void summary_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("summary");
        QTest::newRow("role and two accounts") << "QA lead" << QStringList{"instagram", "a", "tiktok", "b"}
                                               << "QA lead · 2 accounts";
        QTest::newRow("one account") << "" << QStringList{"instagram", ""} << "1 account";
        QTest::newRow("a username alone counts for nothing") << "  " << QStringList{"", "bob"} << "Not set up yet";
        QTest::newRow("the role as typed") << " QA " << QStringList() << " QA ";
        // A role from the farm stays fenced off from the count after it, on
        // one line.
        QTest::newRow("an override in the role reorders nothing after it")
            << QStringLiteral("\u202EQA lead") << QStringList{"instagram", "a"}
            << QStringLiteral("\u2068\u202EQA lead\u2069 · 1 account");
        QTest::newRow("a role of several lines keeps one") << QStringLiteral("QA\nlead\u2028iOS")
                                                           << QStringList{"instagram", "a"} << "QA lead iOS · 1 account";
    }

    void summary() {
        QFETCH(QString, role);
        QFETCH(QStringList, rows);
        QFETCH(QString, summary);
        auto m = loaded(stored());
        m->setRole(role);
        for (int i = 0; i + 1 < rows.size(); i += 2) {
            const QUuid id = m->addAccount();
            m->setAccountPlatform(id, rows[i]);
            m->setAccountUsername(id, rows[i + 1]);
        }
        QCOMPARE(m->summary(), summary);
    }

    // The card loads on first showing, also collapsed, and says "…" until then.
    void cardLoads() {
        f->server.enqueue(contextPath, FakeHttpReply::held(FakeHttpReply::json(
            200, stored({{"role", "QA lead"}, {"accounts", QJsonArray{QJsonObject{{"platform", "instagram"}, {"username", "qa"}}}},
                         {"updated_ts", savedAt}}))));
        AgentContextEditor card(*f->farm, QStringLiteral("k1"));
        card.show();
        QVERIFY(settle([&] { return f->server.heldCount() == 1; }));
        QCOMPARE(card.summaryLabel()->fullText(), QStringLiteral("…"));
        QVERIFY(!card.editor()->isVisible());
        QVERIFY(!card.form()->isEnabled());
        f->server.releaseHeld();
        QVERIFY(settle([&] { return card.model().loaded(); }));
        QCOMPARE(card.summaryLabel()->fullText(), QStringLiteral("QA lead · 1 account"));
        QCOMPARE(card.headerButton()->accessibleName(), QStringLiteral("Agent context, collapsed"));
        card.headerButton()->click();
        QVERIFY(card.editor()->isVisible());
        QCOMPARE(card.headerButton()->accessibleName(), QStringLiteral("Agent context, expanded"));
        QCOMPARE(card.roleField()->text(), QStringLiteral("QA lead"));
        QCOMPARE(card.platformFields().size(), 1);
        QVERIFY(card.form()->isEnabled());
        QVERIFY(!card.hintLabel()->isVisible());
        QVERIFY(!card.saveButton()->isEnabled());
        QCOMPARE(card.removeButtons().first()->accessibleName(), QStringLiteral("Remove account instagram"));

        // Typing makes it savable; the header follows the draft.
        card.platformFields().first()->setText(QStringLiteral("tiktok"));
        QVERIFY(card.saveButton()->isEnabled());
        QCOMPARE(card.removeButtons().first()->accessibleName(), QStringLiteral("Remove account tiktok"));
        card.addAccountButton()->click();
        QCOMPARE(card.platformFields().size(), 2);
        card.removeButtons().last()->click();
        QCOMPARE(card.platformFields().size(), 1);
    }

    // Expanded for the first time after its load, the card gets the height
    // its rows and fields need where it is embedded: in the phone window's
    // controls drawer at the window's smallest size, and in the detail sheet
    // above the phone's chat.
    void expandedCardKeepsItsRows_data() {
        QTest::addColumn<bool>("sheet");
        QTest::newRow("phone window, smallest") << false;
        QTest::newRow("detail sheet") << true;
    }
    void expandedCardKeepsItsRows() {
        QFETCH(bool, sheet);
        const QJsonArray accounts{QJsonObject{{"platform", "instagram"}, {"username", "harborfarm"}},
                                  QJsonObject{{"platform", "tiktok"}, {"username", "harbor.qa"}}};
        f->server.setDefault(contextPath, FakeHttpReply::json(200, stored({{"role", "QA lead"}, {"accounts", accounts},
                                                                         {"notes", "Keep it signed in."}})));
        std::unique_ptr<QWidget> host = cardHost(sheet);
        AgentContextEditor *card = shownCard(host.get());
        QVERIFY(card);
        QVERIFY(!card->model().expanded());
        card->headerButton()->click();
        QVERIFY(card->editor()->isVisible());
        QCoreApplication::processEvents(); // the layouts settle
        const QList<QWidget *> rows = card->findChildren<QWidget *>(QStringLiteral("account"));
        QCOMPARE(rows.size(), 2);
        QList<QWidget *> sized = rows;
        sized << card->roleField() << card->notesField();
        for (const QWidget *w : std::as_const(sized))
            QVERIFY2(w->height() >= w->minimumSizeHint().height(),
                     qPrintable(QStringLiteral("%1 is %2 high, needs %3")
                                    .arg(LayoutCheck::pathOf(w))
                                    .arg(w->height())
                                    .arg(w->minimumSizeHint().height())));
        const QStringList faults = LayoutCheck::faults(card);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // Megabytes pasted or dropped into the role or the notes go in cut to
    // the field's bound, after what was typed, and the note under the field
    // says so; the card keeps its layout at the phone window's smallest. The
    // role takes as much as the notes.
    void megabytesIntoAFieldAreCut_data() {
        QTest::addColumn<bool>("notes");
        QTest::addColumn<qsizetype>("most");
        QTest::newRow("role") << false << kNotesCharacters;
        QTest::newRow("notes") << true << kNotesCharacters;
    }
    void megabytesIntoAFieldAreCut() {
        QFETCH(bool, notes);
        QFETCH(qsizetype, most);
        f->server.setDefault(contextPath, FakeHttpReply::json(200, stored({{"role", "QA lead"}})));
        std::unique_ptr<QWidget> host = cardHost(false);
        AgentContextEditor *card = shownCard(host.get());
        QVERIFY(card);
        card->headerButton()->click();
        GrowingTextEdit *field = notes ? card->notesField() : card->roleField();
        QCOMPARE(field->mostCharacters(), most);
        const QString fault = megabytesFault(field);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(notes ? card->model().notes() : card->model().role(), field->text());
        const QStringList faults = LayoutCheck::faults(card);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // A handle from the farm longer than its half of the row reads from its
    // start and ends in "…", with the whole handle on hover; a line edit
    // left to itself showed its end, its start cut off with nothing to say
    // so.
    void aLongHandleReadsFromItsStart_data() { expandedCardKeepsItsRows_data(); }
    void aLongHandleReadsFromItsStart() {
        QFETCH(bool, sheet);
        const QString handle = QStringLiteral("harborfarm.spring.campaign.lisbon.porto.faro");
        const QJsonArray accounts{QJsonObject{{"platform", "instagram"}, {"username", handle}}};
        f->server.setDefault(contextPath, FakeHttpReply::json(200, stored({{"accounts", accounts}})));
        std::unique_ptr<QWidget> host = cardHost(sheet);
        AgentContextEditor *card = shownCard(host.get());
        QVERIFY(card);
        card->headerButton()->click();
        QCoreApplication::processEvents(); // the layouts settle
        const QList<ElidingLineEdit *> usernames = card->usernameFields();
        QCOMPARE(usernames.size(), 1);
        QLineEdit *field = usernames.first();
        QCOMPARE(field->text(), handle);
        QVERIFY2(field->width() < QFontMetrics(field->font()).horizontalAdvance(handle),
                 qPrintable(QString::number(field->width())));
        const QStringList faults = LayoutCheck::faults(card);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        QVERIFY(field->property("elided").toBool());
        QVERIFY(LayoutCheck::tooltipHolds(field, handle));
    }

    // A handle from the farm longer than a line edit holds of its own
    // (32,767 units) is held whole: an edit of part of it saves the rest as
    // it was. The field handed the model what it showed, cut, at the first
    // key, and Save wrote that to the farm.
    void aLongValueIsSavedWhole_data() {
        QTest::addColumn<bool>("overSelection"); // a letter typed over one, or Backspace at the end
        QTest::newRow("a letter over a selection") << true;
        QTest::newRow("Backspace at the end") << false;
    }
    void aLongValueIsSavedWhole() {
        QFETCH(bool, overSelection);
        QString handle;
        for (int i = 0; i < 40'000; ++i)
            handle += QChar(u'a' + i % 26);
        const QJsonArray accounts{QJsonObject{{"platform", "instagram"}, {"username", handle}}};
        AgentContextEditor card(loaded(stored({{"accounts", accounts}})));
        card.show();
        card.headerButton()->click();
        const QList<ElidingLineEdit *> usernames = card.usernameFields();
        QCOMPARE(usernames.size(), 1);
        QLineEdit *field = usernames.first();
        QCOMPARE(field->text(), handle);
        field->setFocus();
        QString edited = handle;
        if (overSelection) {
            field->setSelection(10, 1);
            QTest::keyClick(field, Qt::Key_X);
            edited[10] = u'x';
        } else {
            field->end(false);
            QTest::keyClick(field, Qt::Key_Backspace);
            edited.chop(1);
        }
        QCOMPARE(card.model().accounts().first().username, edited);
        f->server.enqueue(contextPath, FakeHttpReply::json(200, stored({{"accounts", QJsonArray{QJsonObject{
                                                                             {"platform", "instagram"},
                                                                             {"username", edited}}}}})));
        card.saveButton()->click();
        QVERIFY(settle([&] { return card.model().savedStamp().has_value(); }));
        QCOMPARE(f->lastBody(contextPath).value("accounts").toArray().at(0).toObject().value("username").toString(),
                 edited);
    }

    // A value of a million characters from the farm (its context reply may
    // bring a MiB): the card lays out only its start, whatever the field,
    // and the farm gets back the value whole but for the one edit.
    // Each field, with a letter typed over a selection inside it, with a
    // paste over its first characters (with the keys: the start, three
    // characters selected, the paste key), and with a word composed by an
    // input method over a selection (as Qt's input context for IBus sends
    // it: the letters typed shown composed, which takes the selection
    // away, then the word committed). A field holding more than it takes
    // from the operator takes edits that leave it no longer. A composition
    // let go, where the cursor stands, changes nothing.
    void aMillionCharactersAreHeldAndSavedWhole_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("way");
        for (const char *field : {"username", "platform", "role", "notes"}) {
            for (const char *way : {"a letter over a selection", "a paste over the first characters",
                                    "a word composed over a selection", "a composition let go"})
                QTest::addRow("%s, %s", field, way) << QString::fromLatin1(field) << QString::fromLatin1(way);
        }
    }
    void aMillionCharactersAreHeldAndSavedWhole() {
        QFETCH(QString, field);
        QFETCH(QString, way);
        const bool paste = way.startsWith(QLatin1String("a paste"));
        const bool composed = way.startsWith(QLatin1String("a word composed"));
        const bool letGo = way.endsWith(QLatin1String("let go"));
        const QString value = oneWord(1'000'000);
        const bool account = field == QLatin1String("username") || field == QLatin1String("platform");
        QJsonObject row{{"platform", "instagram"}, {"username", "harbor.qa"}};
        QJsonObject fields{{"role", "QA lead"}, {"notes", "Test account."}};
        (account ? row : fields).insert(field, value);
        fields.insert("accounts", QJsonArray{row});
        AgentContextEditor card(loaded(stored(fields)));
        card.show();
        card.headerButton()->click();

        QString edited = value;
        const QString word = QStringLiteral("\u4F60");
        if (paste)
            edited.replace(0, 3, QStringLiteral("ABC"));
        else
            edited.replace(10, 1, composed ? word : QStringLiteral("x"));
        QWidget *typedInto = nullptr;
        if (account) {
            ElidingLineEdit *line = field == QLatin1String("username") ? card.usernameFields().value(0)
                                                                       : card.platformFields().value(0);
            QVERIFY(line);
            QVERIFY(line->text().size() <= BoundedLineEdit::mostShownCharacters);
            line->setFocus();
            if (letGo)
                line->setCursorPosition(10);
            else if (!paste)
                line->setSelection(10, 1);
            typedInto = line;
        } else {
            GrowingTextEdit *text = field == QLatin1String("role") ? card.roleField() : card.notesField();
            QVERIFY(text->toPlainText().size() <= 2 * BoundedTextEdit::mostShownCharacters);
            text->setFocus();
            if (!paste) {
                QTextCursor at = text->textCursor();
                at.setPosition(10);
                if (!letGo)
                    at.setPosition(11, QTextCursor::KeepAnchor);
                text->setTextCursor(at);
            }
            typedInto = text;
        }
        if (paste) {
            QTest::keyClick(typedInto, Qt::Key_Home, account ? Qt::NoModifier : Qt::ControlModifier);
            for (int i = 0; i < 3; ++i)
                QTest::keyClick(typedInto, Qt::Key_Right, Qt::ShiftModifier);
            pasteInto(typedInto, QStringLiteral("ABC"));
        } else if (composed || letGo) {
            for (const QString &letters : {QStringLiteral("n"), QStringLiteral("ni")}) {
                QInputMethodEvent shown(letters, {{QInputMethodEvent::Cursor, int(letters.size()), 1, QVariant()}});
                QApplication::sendEvent(typedInto, &shown);
            }
            QInputMethodEvent commit;
            if (composed)
                commit.setCommitString(word);
            QApplication::sendEvent(typedInto, &commit);
        } else {
            QTest::keyClick(typedInto, Qt::Key_X);
        }
        if (letGo) {
            QVERIFY(!card.saveButton()->isEnabled());
            return;
        }
        QVERIFY(card.saveButton()->isEnabled());
        card.saveButton()->click();
        QVERIFY(settle([&] { return card.model().saving(); }));
        QVERIFY(settle([&] { return !card.model().saving(); }));
        const QJsonObject sent = f->lastBody(contextPath);
        const QString saved = account ? sent.value("accounts").toArray().at(0).toObject().value(field).toString()
                                      : sent.value(field).toString();
        QCOMPARE(saved.size(), edited.size());
        QVERIFY(saved == edited);
    }

    // A role of 12,000 letters without a blank and notes of 40,000
    // characters from the farm: every line of either field is laid out at
    // the width it is drawn in and read from its first character, where
    // they were laid out as wide as before the scroll bar came and scrolled
    // a few pixels left.
    void longTextsReadFromTheirFirstCharacter_data() { expandedCardKeepsItsRows_data(); }
    void longTextsReadFromTheirFirstCharacter() {
        QFETCH(bool, sheet);
        const QString role = oneWord(12'000);
        const QString notes = words(40'000);
        f->server.setDefault(contextPath, FakeHttpReply::json(200, stored({{"role", role}, {"notes", notes}})));
        std::unique_ptr<QWidget> host = cardHost(sheet);
        AgentContextEditor *card = shownCard(host.get());
        QVERIFY(card);
        card->headerButton()->click();
        QCoreApplication::processEvents(); // the layouts settle
        for (GrowingTextEdit *field : {card->roleField(), card->notesField()}) {
            QVERIFY(field->verticalScrollBar()->isVisible());
            QCOMPARE(field->horizontalScrollBar()->value(), 0);
            const QTextLayout *lines = field->document()->firstBlock().layout();
            QVERIFY(lines && lines->lineCount() > 1);
            QCOMPARE(lines->lineAt(0).width(), qreal(field->viewport()->width()));
        }
    }

    void loadFailsThenRetry() {
        f->server.enqueue(contextPath, FakeHttpReply::json(503, QJsonObject{{"error", "Farm is restarting."}}));
        f->server.enqueue(contextPath, FakeHttpReply::json(200, stored()));
        AgentContextEditor card(*f->farm, QStringLiteral("k1"));
        card.show();
        QVERIFY(settle([&] { return card.model().loadError().has_value(); }));
        QCOMPARE(*card.model().loadError(), QStringLiteral("context k1: Farm is restarting."));
        QCOMPARE(card.summaryLabel()->fullText(), QStringLiteral("unavailable"));
        card.headerButton()->click();
        QVERIFY(card.offlineRow()->isVisible());
        QVERIFY(!card.form()->isEnabled());
        QVERIFY(!card.saveButton()->isEnabled());
        card.retryButton()->click();
        QVERIFY(settle([&] { return card.model().loaded(); }));
        QVERIFY(!card.offlineRow()->isVisible());
        // Nothing stored yet: the hint shows, and anything typed can be saved.
        QVERIFY(card.hintLabel()->isVisible());
        QCOMPARE(card.summaryLabel()->fullText(), QStringLiteral("Not set up yet"));
    }

    // A load or a save refused with a megabyte of one word as the farm's
    // error: the card says why in at most its few lines, wrapped inside the
    // word, and keeps its layout at the phone window's smallest.
    void aMegabyteFailureKeepsToTheCard_data() {
        QTest::addColumn<bool>("save");
        QTest::newRow("load") << false;
        QTest::newRow("save") << true;
    }
    void aMegabyteFailureKeepsToTheCard() {
        QFETCH(bool, save);
        // A million characters: as much as a record's reply may bring.
        const FakeHttpReply refused = FakeHttpReply::json(500, QJsonObject{{"error", QString(1'000'000, QLatin1Char('x'))}});
        if (save)
            f->server.setDefault(contextPath, FakeHttpReply::json(200, stored({{"role", "QA lead"}})));
        else
            f->server.setDefault(contextPath, refused);
        std::unique_ptr<QWidget> host = cardHost(false);
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get(), kPatienceMs));
        const int width = host->width();
        auto *card = host->findChild<AgentContextEditor *>();
        QVERIFY(card);
        QLabel *shown = card->saveErrorLabel();
        if (save) {
            QVERIFY(settle([&] { return card->model().loaded(); }));
            card->headerButton()->click();
            card->model().setNotes(QStringLiteral("x"));
            f->server.setDefault(contextPath, refused);
            card->saveButton()->click();
            QVERIFY(settle([&] { return card->model().saveError().has_value(); }));
        } else {
            QVERIFY(settle([&] { return card->model().loadError().has_value(); }));
            card->headerButton()->click();
            QVERIFY(card->offlineRow()->isVisible());
            shown = nullptr;
            for (QLabel *l : card->offlineRow()->findChildren<QLabel *>())
                if (l->text().startsWith(QStringLiteral("context k1:")))
                    shown = l;
        }
        LayoutCheck::layOutPending();
        QVERIFY(shown && shown->isVisible());
        // Lines end where the label broke them, inside the word too.
        QVERIFY2(QString(shown->text()).replace(QLatin1Char('\n'), QLatin1Char(' ')).contains(QStringLiteral("k1: xxx")),
                 qPrintable(shown->text().left(40)));
        QCOMPARE(host->width(), width);
        const QStringList faults = LayoutCheck::faults(card);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        QVERIFY2(QString(shown->text()).remove(QLatin1Char('\n')).size() <= 420,
                 qPrintable(QString::number(shown->text().size())));
    }

    // Late answers: a load for the phone shown before, and one that names
    // another phone, change nothing.
    void loadFences() {
        f->server.enqueue(contextPath, FakeHttpReply::held(FakeHttpReply::json(200, stored({{"role", "old phone"}}))));
        auto m = AgentContextModel::create(*f->farm, QStringLiteral("k1"));
        m->load();
        QVERIFY(settle([&] { return f->server.heldCount() == 1; }));
        f->server.enqueue("/devices/k2/context", FakeHttpReply::json(200, QJsonObject{{"device", "someone-else"}, {"role", "x"}}));
        m->setDeviceKey(QStringLiteral("k2"));
        QVERIFY(settle([&] { return f->server.count("/devices/k2/context") == 1; }));
        f->server.releaseHeld();
        QTest::qWait(50);
        QVERIFY(!m->loaded());
        QCOMPARE(m->summary(), QStringLiteral("…"));
        QCOMPARE(m->role(), QString());
        QCOMPARE(m->currentKey(), std::optional<QString>(QStringLiteral("k2")));
    }

    // Two loads of the same phone overlap (it was shown, left and shown
    // again): the older answer, coming last, does not replace the newer.
    void olderLoadOfTheSamePhoneIsLate() {
        f->server.enqueue(contextPath, FakeHttpReply::held(FakeHttpReply::json(200, stored({{"role", "old"}}))));
        f->server.enqueue(contextPath, FakeHttpReply::json(200, stored({{"role", "new"}})));
        f->server.setDefault("/devices/k2/context", FakeHttpReply::json(200, QJsonObject{{"device", "k2"}}));
        auto m = AgentContextModel::create(*f->farm, QStringLiteral("k1"));
        m->load();
        QVERIFY(settle([&] { return f->server.heldCount() == 1; }));
        m->setDeviceKey(QStringLiteral("k2"));
        m->setDeviceKey(QStringLiteral("k1"));
        QVERIFY(settle([&] { return m->loaded() && m->role() == QLatin1String("new"); }));
        f->server.releaseHeld();
        QVERIFY(settle([&] { return f->server.heldCount() == 0; }));
        QTest::qWait(50);
        QCOMPARE(m->role(), QStringLiteral("new"));
    }

    // A save that fails after the card moved to another phone leaves no
    // error on that phone's card.
    void saveFailureAfterSwitch() {
        auto m = loaded(stored());
        m->setNotes(QStringLiteral("x"));
        f->server.enqueue(contextPath, FakeHttpReply::held(FakeHttpReply::json(500, QJsonObject{{"error", "disk full"}})));
        QCoro::Task<void> save = m->save();
        QVERIFY(settle([&] { return f->server.heldCount() == 1; }));
        f->server.enqueue("/devices/k2/context", FakeHttpReply::json(200, QJsonObject{{"device", "k2"}}));
        m->setDeviceKey(QStringLiteral("k2"));
        QVERIFY(settle([&] { return m->loaded(); }));
        f->server.releaseHeld();
        await(std::move(save));
        QVERIFY(!m->saving());
        QCOMPARE(m->saveError(), std::optional<QString>());
    }

    void emptyValuesCountAsChanged() {
        auto m = loaded(stored({{"role", ""}, {"accounts", QJsonArray{}}}));
        QVERIFY(m->loaded());
        QVERIFY(m->isDirty());
        QVERIFY(m->canSave());
        QVERIFY(m->showsEmptyHint());
    }

    void saveAccepted_data() {
        QTest::addColumn<bool>("withTime");
        QTest::addColumn<QString>("stamp");
        QTest::newRow("with the farm's time") << true << "Saved 15:06:40";
        QTest::newRow("without it") << false << "Saved";
    }

    void saveAccepted() {
        QFETCH(bool, withTime);
        QFETCH(QString, stamp);
        auto m = loaded(stored());
        m->setRole(QStringLiteral("  QA lead "));
        m->setNotes(QStringLiteral("Be gentle.\n"));
        const QUuid id = m->addAccount();
        m->setAccountPlatform(id, QStringLiteral("instagram"));
        QJsonObject answer = stored({{"role", "QA lead"}, {"notes", "Be gentle.\n"},
                                     {"accounts", QJsonArray{QJsonObject{{"platform", "instagram"}, {"username", ""}}}}});
        if (withTime)
            answer.insert("updated_ts", savedAt);
        f->server.enqueue(contextPath, FakeHttpReply::json(200, answer));
        await(m->save());
        QCOMPARE(f->lastBody(contextPath),
                 (QJsonObject{{"role", "QA lead"}, {"notes", "Be gentle.\n"},
                              {"accounts", QJsonArray{QJsonObject{{"platform", "instagram"}, {"username", ""}}}}}));
        QCOMPARE(m->savedStamp(), std::optional<QString>(stamp));
        QVERIFY(!m->isDirty());
        QVERIFY(!m->conflict());
        // The draft took the farm's values.
        QCOMPARE(m->role(), QStringLiteral("QA lead"));
    }

    // The farm answers a save after the operator typed on: the newer text is
    // kept and can be saved again, unless it ends where the save or the farm
    // stands.
    void saveWhileEditing_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("withTime");
        QTest::addColumn<QString>("stamp");    // empty: none
        QTest::addColumn<QString>("conflict"); // empty: none
        const QString note = QStringLiteral(
            "The farm returned this save after you kept editing — it holds the earlier version (saved %1). "
            "Your newer edits are intact: save again to write them.");
        QTest::newRow("typed on") << "QA lead, iOS" << true << "" << note.arg("15:06:40");
        QTest::newRow("typed on, no time") << "QA lead, iOS" << false << "" << note.arg("just now");
        QTest::newRow("typed back what was sent") << "QA lead" << true << "Saved 15:06:40" << "";
        QTest::newRow("typed what the farm holds") << "QA Lead" << true << "Saved 15:06:40" << "";
    }

    void saveWhileEditing() {
        QFETCH(QString, typed);
        QFETCH(bool, withTime);
        QFETCH(QString, stamp);
        QFETCH(QString, conflict);
        AgentContextEditor card(loaded(stored()));
        card.show();
        AgentContextModel &m = card.model();
        m.setExpanded(true);
        card.roleField()->setText(QStringLiteral("QA lead"));
        QJsonObject answer = stored({{"role", "QA Lead"}});
        if (withTime)
            answer.insert("updated_ts", savedAt);
        f->server.enqueue(contextPath, FakeHttpReply::held(FakeHttpReply::json(200, answer)));
        card.saveButton()->click();
        QVERIFY(settle([&] { return f->server.heldCount() == 1; }));
        QVERIFY(m.saving());
        QVERIFY(!card.saveButton()->isEnabled());
        card.roleField()->setText(QStringLiteral("something else"));
        card.roleField()->setText(typed);
        f->server.releaseHeld();
        QVERIFY(settle([&] { return !m.saving(); }));
        QCOMPARE(m.savedStamp().value_or(QString()), stamp);
        QCOMPARE(m.conflict().value_or(QString()), conflict);
        QCOMPARE(card.conflictLabel()->isVisible(), !conflict.isEmpty());
        QCOMPARE(card.stampLabel()->isVisible(), !stamp.isEmpty());
        QCOMPARE(card.saveButton()->isEnabled(), !conflict.isEmpty());
        if (!conflict.isEmpty())
            QCOMPARE(card.roleField()->text(), typed);
    }

    void saveFails() {
        auto m = loaded(stored());
        m->setNotes(QStringLiteral("x"));
        f->server.enqueue(contextPath, FakeHttpReply::json(500, QJsonObject{{"error", "disk full"}}));
        await(m->save());
        QCOMPARE(m->saveError(), std::optional<QString>(QStringLiteral("save context k1: disk full")));
        QVERIFY(m->isDirty());
        QVERIFY(m->canSave());
    }

    // A save that comes back after the card moved to another phone only
    // ends the saving.
    void saveAfterSwitch() {
        auto m = loaded(stored());
        m->setNotes(QStringLiteral("x"));
        f->server.enqueue(contextPath, FakeHttpReply::held(FakeHttpReply::json(200, stored({{"notes", "x"}, {"updated_ts", savedAt}}))));
        QCoro::Task<void> save = m->save();
        QVERIFY(settle([&] { return f->server.heldCount() == 1; }));
        f->server.enqueue("/devices/k2/context", FakeHttpReply::held(FakeHttpReply::json(200, QJsonObject{{"device", "k2"}})));
        m->setDeviceKey(QStringLiteral("k2"));
        QVERIFY(settle([&] { return f->server.heldCount() == 2; }));
        f->server.releaseHeld();
        await(std::move(save));
        QVERIFY(settle([&] { return m->loaded(); }));
        QVERIFY(!m->saving());
        QVERIFY(!m->savedStamp());
        QCOMPARE(m->savedRecord(), std::optional<DeviceContextRecord>(DeviceContextRecord{}));
    }

    // An emptied form over a stored context asks first.
    void eraseAsksFirst() {
        AgentContextEditor card(loaded(stored({{"role", "QA lead"}, {"notes", "n"}})));
        card.show();
        card.headerButton()->click();
        card.roleField()->setText(QString());
        card.notesField()->setText(QStringLiteral(" \t"));
        const int saves = f->server.count(contextPath);
        card.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&card, kPatienceMs));
        card.roleField()->setFocus();
        QTest::keyClick(card.roleField(), Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(settle([&] { return card.eraseDialog() != nullptr; }));
        QMessageBox *box = card.eraseDialog();
        QCOMPARE(box->text(), QStringLiteral("Erase this phone's context?"));
        QCOMPARE(box->informativeText(), QStringLiteral("This erases the context for this phone — save empty?"));
        QCOMPARE(f->server.count(contextPath), saves);

        for (QAbstractButton *b : box->buttons())
            if (b->text() == QLatin1String("Cancel"))
                b->click();
        QVERIFY(settle([&] { return !card.eraseDialog(); }));
        QVERIFY(!card.model().confirmingErase());
        QCOMPARE(f->server.count(contextPath), saves);
        QCOMPARE(card.notesField()->text(), QStringLiteral(" \t"));

        f->server.enqueue(contextPath, FakeHttpReply::json(200, stored({{"updated_ts", savedAt}})));
        card.saveButton()->click();
        QVERIFY(settle([&] { return card.eraseDialog() != nullptr; }));
        QAbstractButton *erase = nullptr;
        for (QAbstractButton *b : card.eraseDialog()->buttons())
            if (b->text() == QLatin1String("Erase and save empty"))
                erase = b;
        QVERIFY(erase);
        QCOMPARE(card.eraseDialog()->buttonRole(erase), QMessageBox::DestructiveRole);
        erase->click();
        QVERIFY(settle([&] { return f->server.count(contextPath) == saves + 1; }));
        QCOMPARE(f->server.requestsFor(contextPath).last().body, QByteArray("{}"));
        QVERIFY(settle([&] { return card.model().savedStamp().has_value(); }));
    }

    void blankOverNothingSavesAtOnce() {
        auto m = loaded(QJsonObject{{"device", "k1"}, {"role", ""}});
        QVERIFY(m->canSave());
        f->server.enqueue(contextPath, FakeHttpReply::json(200, stored()));
        await(m->save());
        QVERIFY(!m->confirmingErase());
        QCOMPARE(f->server.requestsFor(contextPath).last().body, QByteArray("{}"));
    }

    // Nothing to save: the button and its shortcut do nothing.
    void shortcutWithoutChanges() {
        AgentContextEditor card(loaded(stored({{"role", "QA"}})));
        card.show();
        card.headerButton()->click();
        const int saves = f->server.count(contextPath);
        QVERIFY(!card.saveButton()->isEnabled());
        card.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&card, kPatienceMs));
        card.roleField()->setFocus();
        QTest::keyClick(card.roleField(), Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::qWait(30);
        QCOMPARE(f->server.count(contextPath), saves);
    }
};

QTEST_MAIN(AgentContextTest)
#include "AgentContextTest.moc"

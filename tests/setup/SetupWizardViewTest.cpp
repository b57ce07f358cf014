#include "machinelink/OwnerBootstrapModel.h"
#include "machinelink/PortalSetupSection.h"
#include "setup/SetupWizardView.h"

#include "WizardBench.h"

#include "support/Await.h"
#include "support/InView.h"
#include "support/Patience.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTextDocument>

#include <sys/stat.h>

using namespace tovrel;
using namespace tovrel::test;

namespace {

QPushButton *buttonTitled(const QWidget &parent, const QStringList &titles) {
    for (QPushButton *b : parent.findChildren<QPushButton *>())
        if (titles.contains(b->text()))
            return b;
    return nullptr;
}

} // namespace

// The sheet over a model on a temporary machine, offscreen: what the operator
// can do to it with the keyboard, and what it shows of outside text.
class SetupWizardViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ::umask(022); }

    // Return in a field stays there: the sheet, and with it a minted
    // credential shown only here, survives. Elsewhere Return is "Done".
    void returnClosesOnlyOutsideAField_data() {
        QTest::addColumn<QString>("field"); // empty: no field has the focus
        QTest::addColumn<bool>("closes");
        QTest::newRow("pasted credential") << "pasteField" << false;
        QTest::newRow("fresh owner e-mail") << "freshEmail" << false;
        QTest::newRow("the embedded portal section's e-mail") << "portal" << false;
        QTest::newRow("outside any field") << "" << true;
    }
    void returnClosesOnlyOutsideAField() {
        QFETCH(QString, field);
        QFETCH(bool, closes);
        Bench bench;
        SetupWizardView view(bench.model, SetupWizardContext{nullptr, &bench.publish, nullptr, {}});
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, kPatienceMs));
        QWidget *target = &view;
        if (field == QLatin1String("portal")) {
            auto *section = view.findChild<PortalSetupSection *>();
            QVERIFY(section);
            section->modeButton()->click(); // the fresh mode shows the e-mail field
            target = section->emailField();
        } else if (!field.isEmpty()) {
            target = view.findChild<QLineEdit *>(field);
        }
        QVERIFY(target);
        QVERIFY(target->isVisible());
        if (target != &view) {
            target->setFocus();
            QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), target, kPatienceMs);
            QTest::keyClicks(target, QStringLiteral("ada@harbor.example"));
        } else {
            view.setFocus();
        }
        bool finished = false;
        connect(&view, &QDialog::finished, this, [&finished] { finished = true; });
        QTest::keyClick(target, Qt::Key_Return);
        QTest::keyClick(target, Qt::Key_Enter);
        QCOMPARE(finished, closes);
        QCOMPARE(view.isVisible(), !closes);
        if (!closes)
            QCOMPARE(qobject_cast<QLineEdit *>(target)->text(), QStringLiteral("ada@harbor.example"));
    }

    // The read button of stage 10 says what pressing it does: after any
    // read, a failed one too (whose note asks to press "Re-check"), it is a
    // re-check.
    void keepAwakeReadButton_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("output");
        QTest::newRow("read fails") << 1 << "";
        QTest::newRow("read works") << 0 << "disablesleep 1";
    }
    void keepAwakeReadButton() {
        QFETCH(int, status);
        QFETCH(QString, output);
        Bench bench;
        SetupWizardView view(bench.model, SetupWizardContext{});
        QPushButton *read = buttonTitled(view, {QStringLiteral("Check current setting")});
        QVERIFY(read);
        bench.runner.answer("/usr/bin/pmset", status, output);
        test::await(bench.model->probeKeepAwake());
        QCOMPARE(read->text(), QStringLiteral("Re-check"));
        if (status != 0) {
            QVERIFY(bench.model->keepAwakeNote()->text().contains(QStringLiteral("Press Re-check")));
            QVERIFY(!bench.model->keepAwake());
        }
    }

    // The keep-awake check, pressed from the keyboard, leaves the page on
    // its button and shows what it found under it, in view.
    void theKeepAwakeCheckStaysInView() {
        Bench bench;
        SetupWizardView view(bench.model, SetupWizardContext{});
        view.resize(760, 560);
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view, kPatienceMs));
        QPushButton *read = buttonTitled(view, {QStringLiteral("Check current setting")});
        QVERIFY(read);
        QScrollArea *scroll = scrollOf(read);
        QVERIFY(scroll);
        scroll->ensureWidgetVisible(read, 0, 0);
        read->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), read);
        QVERIFY(inView(scroll, read));

        bench.runner.answer("/usr/bin/pmset", 0, "disablesleep 1");
        QTest::keyClick(read, Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(bench.model->keepAwake(), kPatienceMs);
        QLabel *found = nullptr;
        for (QLabel *label : view.findChildren<QLabel *>())
            if (label->text() == QStringLiteral("Lid-close sleep is disabled on AC power."))
                found = label;
        QVERIFY(found);
        QTRY_VERIFY_WITH_TIMEOUT(inView(scroll, found), kPatienceMs);
        QVERIFY(inView(scroll, read));
        QCOMPARE(QApplication::focusWidget(), read);
    }

    // Outside text in the strip (an organisation's name from the control
    // plane) is shown as written, in its tooltip too.
    void stripDetailIsPlainText() {
        Bench bench;
        const QString name = QStringLiteral("Harbor <b>Ops</b> & <a href=\"https://evil.example\">Co</a>");
        bench.record(QJsonDocument(QJsonObject{{"version", 1},
                                               {"orgId", "5e0c1a2b-3c4d-4e5f-8a6b-7c8d9e0f1a2b"},
                                               {"orgName", name},
                                               {"machineId", "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0"},
                                               {"credentialSaved", true}})
                         .toJson());
        bench.credential("0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0.s3cret-A");
        bench.model->refreshRegistrationResume();
        SetupWizardView view(bench.model, SetupWizardContext{});
        QLabel *detail = nullptr;
        for (QLabel *label : view.strip()->findChildren<QLabel *>())
            if (label->toolTip().contains(QStringLiteral("Ops")))
                detail = label;
        QVERIFY(detail);
        QCOMPARE(detail->textFormat(), Qt::PlainText);
        QVERIFY(detail->text().contains(QStringLiteral("<b>Ops</b>")));
        // A tooltip that might be rich text is shown as such: it must carry
        // the name escaped, so that it reads back as written.
        QTextDocument shown;
        shown.setHtml(detail->toolTip());
        QCOMPARE(shown.toPlainText(), QStringLiteral("into ") + name);
    }

    // Another owner setup over the same files (stage 3's section, or the
    // Settings page's while the sheet is open) shows in the strip and the
    // fresh configuration card at once: the sheet never disagrees with
    // itself about whether the allowlist exists.
    void theStripFollowsEveryOwnerSetup() {
        Bench bench;
        SetupWizardView view(bench.model, SetupWizardContext{});
        const auto allowlistRow = [&view] {
            for (QLabel *label : view.strip()->findChildren<QLabel *>())
                if (label->text() == QLatin1String("missing") && label->isVisibleTo(&view))
                    return true;
            return false;
        };
        QVERIFY(allowlistRow());
        QVERIFY(bench.model->freshCard().form);

        OwnerBootstrapModel elsewhere;
        test::await(elsewhere.writeFreshAndRestart(bench.root(), {"https://built.example", "built-anon-key"},
                                                   QStringLiteral("ada@harbor.example"), std::nullopt,
                                                   [] { return Status(); }));
        QCOMPARE(elsewhere.stage(), OwnerBootstrapStage::of(OwnerBootstrapStage::Kind::awaitingPortalSignUp));
        QVERIFY(!allowlistRow());
        QVERIFY(!bench.model->freshCard().form);
    }
};

QTEST_MAIN(SetupWizardViewTest)
#include "SetupWizardViewTest.moc"

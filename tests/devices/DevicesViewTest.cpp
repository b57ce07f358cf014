// The Devices page opens the WebDriverAgent setup sheet; "Done" closes it.
#include "devices/DevicesView.h"
#include "farm/FarmClient.h"

#include <QPushButton>
#include <QTest>

using namespace tovrel;

class DevicesViewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void opensTheSetupSheet() {
        FarmClient farm(QUrl(QStringLiteral("http://127.0.0.1:9/")));
        DevicesView page(&farm);
        page.show();
        QVERIFY(page.wdaSetupButton());
        page.wdaSetupButton()->click();
        QPointer<WDASetupDialog> sheet = page.wdaSetup();
        QVERIFY(sheet);
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QCOMPARE(sheet->size(), QSize(620, 660));
        page.wdaSetupButton()->click(); // the open sheet comes forward; no second one
        QCOMPARE(page.findChildren<WDASetupDialog *>().size(), 1);
        sheet->view()->doneButton()->click();
        QTRY_VERIFY(!sheet); // closed and gone
    }

    void noFarmNoButton() { QVERIFY(!DevicesView().wdaSetupButton()); }
};

QTEST_MAIN(DevicesViewTest)
#include "DevicesViewTest.moc"

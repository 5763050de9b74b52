#include "mainwindowharness.h"

#include "dialogs/calibratedialog.h"
#include "dialogs/changelimitsdialog.h"

using namespace Harness;

namespace {
const QByteArray commands = R"(
    <Commands>
        <Command code="0100"/>
        <Command code="0101"/>
        <Command code="0102"/>
        <Command code="0104"/>
        <Command code="0105"/>
        <Command code="0600" divider="1000"/>
        <Command code="0601" divider="1000"/>
    </Commands>)";
const QByteArray controls = R"(
    <ParamControls><Param min="0101" max="0102" value="0100">Current</Param></ParamControls>)";

// Model 0100: two limits named "Same" and one "Other", two coefficients named "Gain".
// Model 0101: no limits and no coefficients. Model 0102: limits only. Model 0103: no parameter
// controls (so the menus are not rebuilt) and one limit "Other" of its own.
QByteArray testConfig()
{
    return "<Config><CommonIDDevices>"
           "<CIDD id=\"0100\">A</CIDD><CIDD id=\"0101\">B</CIDD>"
           "<CIDD id=\"0102\">C</CIDD><CIDD id=\"0103\">D</CIDD>"
           "<BaudRate value=\"115200\"/></CommonIDDevices>"
           "<Device id=\"0100\" name=\"A\">"
           + commands + controls + R"(
    <Limits>
        <Limit limitCode="0104" minValue="10" maxValue="90">Same</Limit>
        <Limit limitCode="0105" minValue="20" maxValue="80">Same</Limit>
        <Limit limitCode="0105" minValue="0" maxValue="50">Other</Limit>
    </Limits>
    <CalibrationKoefs>
        <Calibrate code="0600" min="0.5" max="1.5">Gain</Calibrate>
        <Calibrate code="0601" min="0.9" max="1.1">Gain</Calibrate>
    </CalibrationKoefs>
</Device>
<Device id="0101" name="B">)"
           + commands + controls + R"(
</Device>
<Device id="0102" name="C">)"
           + commands + controls + R"(
    <Limits><Limit limitCode="0104" minValue="10" maxValue="90">Only</Limit></Limits>
</Device>
<Device id="0103" name="D">)"
           + commands + R"(
    <Limits><Limit limitCode="0104" minValue="5" maxValue="70">Other</Limit></Limits>
</Device>
</Config>
)";
}

QStringList texts(const QMenu *menu)
{
    QStringList out;
    for (QAction *action : menu->actions())
        out << action->text();
    return out;
}
} // namespace

// The Limits and Calibrate menus: one entry per item of the loaded description, opening the
// editors on the first item of that name.
class tst_LimitMenus : public QObject
{
    Q_OBJECT

    Bench bench;

    QMenu *limits() const { return bench.menu("menuLimits"); }
    QMenu *calibrate() const { return bench.menu("menuCalibrate"); }
    ChangeLimitsDialog *limitEditor() const
    {
        return bench.window->findChild<ChangeLimitsDialog *>();
    }
    CalibrateDialog *calibrationEditor() const
    {
        return bench.window->findChild<CalibrateDialog *>();
    }

    bool connectModel(quint16 id)
    {
        bench.sim->setModelId(id);
        if (!bench.window)
            bench.makeWindow();
        const int mark = bench.console().size();
        bench.clickConnect();
        return bench.waitForConsoleSince(mark, "Config is loaded successful!");
    }

    bool disconnect()
    {
        bench.clickConnect();
        return waitUntil([this]() {
            return bench.button("comPortConnectButton")->text() == QLatin1String("Disconnected");
        });
    }

    QStringList setCommandsSince(int count) const
    {
        QStringList out;
        for (const QByteArray &line : bench.received().mid(count)) {
            if (line.startsWith('P'))
                out << QString::fromLatin1(line);
        }
        return out;
    }

private slots:
    void init()
    {
        QVERIFY(installConfig(testConfig()));
        QVERIFY(bench.openDevice(0x0100));
        globalAppSettings.setKeepCheckboxesFlag(false);
    }

    void cleanup() { bench.reset(); }

    void oneEntryPerItemInDescriptionOrder()
    {
        QVERIFY(connectModel(0x0100));
        QCOMPARE(texts(limits()), QStringList({"Same", "Same", "Other"}));
        QCOMPARE(texts(calibrate()), QStringList({"Gain", "Gain"}));
        QVERIFY(limits()->menuAction()->isVisible());
        QVERIFY(calibrate()->menuAction()->isVisible());
        QVERIFY(limits()->isEnabled());
        for (QAction *action : limits()->actions() + calibrate()->actions())
            QVERIFY(action->isEnabled());
    }

    // Both "Same" entries open the first limit of that name: its register 0104 gets the value.
    void twoLimitsWithOneNameOpenTheFirst()
    {
        QVERIFY(connectModel(0x0100));
        bench.stopAutosend();
        QVERIFY(bench.request("0100"));
        for (int entry : {0, 1}) {
            const int sent = bench.received().size();
            limits()->actions().at(entry)->trigger();
            QVERIFY(limitEditor()->isVisible());
            QCOMPARE(limitEditor()->findChild<QLabel *>("minLabel")->text(), QStringLiteral("10"));
            QTest::mouseClick(limitEditor()->findChild<QPushButton *>("okButton"), Qt::LeftButton);
            QVERIFY(!limitEditor()->isVisible());
            QVERIFY(waitUntil([&]() { return !setCommandsSince(sent).isEmpty(); }));
            QVERIFY2(setCommandsSince(sent).first().startsWith("P0104 "),
                     qPrintable(setCommandsSince(sent).first()));
        }
        const int sent = bench.received().size();
        limits()->actions().at(2)->trigger();
        QCOMPARE(limitEditor()->findChild<QLabel *>("minLabel")->text(), QStringLiteral("0"));
        QTest::mouseClick(limitEditor()->findChild<QPushButton *>("okButton"), Qt::LeftButton);
        QVERIFY(waitUntil([&]() { return !setCommandsSince(sent).isEmpty(); }));
        QVERIFY(setCommandsSince(sent).first().startsWith("P0105 "));
    }

    void twoCoefficientsWithOneNameOpenTheFirst()
    {
        QVERIFY(connectModel(0x0100));
        bench.stopAutosend();
        QVERIFY(bench.request("0100"));
        const int sent = bench.received().size();
        calibrate()->actions().at(1)->trigger();
        QVERIFY(calibrationEditor()->isVisible());
        QCOMPARE(calibrationEditor()->findChild<QLabel *>("titleLabel")->text(),
                 QStringLiteral("Gain"));
        auto *buttons = calibrationEditor()->findChild<QDialogButtonBox *>("buttonBox");
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        QVERIFY(waitUntil([&]() { return !setCommandsSince(sent).isEmpty(); }));
        QVERIFY2(setCommandsSince(sent).first().startsWith("P0600 "),
                 qPrintable(setCommandsSince(sent).first()));
    }

    void titlesHiddenWithoutItems_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<bool>("limitsShown");
        QTest::addColumn<bool>("calibrateShown");
        QTest::newRow("both") << 0x0100 << true << true;
        QTest::newRow("neither") << 0x0101 << false << false;
        QTest::newRow("limits only") << 0x0102 << true << false;
    }

    void titlesHiddenWithoutItems()
    {
        QFETCH(int, model);
        QFETCH(bool, limitsShown);
        QFETCH(bool, calibrateShown);
        QVERIFY(connectModel(quint16(model)));
        QCOMPARE(limits()->menuAction()->isVisible(), limitsShown);
        QCOMPARE(calibrate()->menuAction()->isVisible(), calibrateShown);
        QCOMPARE(limits()->actions().isEmpty(), !limitsShown);
        QCOMPARE(calibrate()->actions().isEmpty(), !calibrateShown);
    }

    void aRebuildReplacesTheEntries()
    {
        QVERIFY(connectModel(0x0100));
        QVERIFY(disconnect());
        QVERIFY(connectModel(0x0102));
        QCOMPARE(texts(limits()), QStringList({"Only"}));
        QVERIFY(calibrate()->actions().isEmpty());
        QVERIFY(!calibrate()->menuAction()->isVisible());
    }

    void entriesFollowThePanelState()
    {
        QVERIFY(connectModel(0x0100));
        QVERIFY(disconnect());
        for (QAction *action : limits()->actions() + calibrate()->actions())
            QVERIFY(!action->isEnabled());
        QVERIFY(connectModel(0x0100));
        for (QAction *action : limits()->actions() + calibrate()->actions())
            QVERIFY(action->isEnabled());
    }

    // A description without parameter controls does not rebuild the menus: the old entries
    // look their names up in the present lists.
    void entriesLookTheirNameUpInThePresentDescription()
    {
        QVERIFY(connectModel(0x0100));
        QVERIFY(disconnect());
        QVERIFY(connectModel(0x0103));
        QCOMPARE(texts(limits()), QStringList({"Same", "Same", "Other"}));
        limits()->actions().at(0)->trigger();
        QVERIFY(!limitEditor()->isVisible());
        calibrate()->actions().at(0)->trigger();
        QVERIFY(!calibrationEditor()->isVisible());
        limits()->actions().at(2)->trigger();
        QVERIFY(limitEditor()->isVisible());
        QCOMPARE(limitEditor()->findChild<QLabel *>("minLabel")->text(), QStringLiteral("5"));
        limitEditor()->hide();
    }
};

QTEST_MAIN(tst_LimitMenus)
#include "tst_limitmenus.moc"

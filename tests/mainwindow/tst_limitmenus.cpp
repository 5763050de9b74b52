/*
 * Drives the main window against a simulated device to check the Limits and Calibrate menus built
 * from a device description. testConfig assembles one configuration with five models, which init
 * installs before the simulated device opens. Each test then connects a model through
 * connectModel, triggers menu entries and inspects the editor dialogs it finds with findChild.
 * What the device received is read back from the bench, and setCommandsSince keeps only the lines
 * starting with 'P' sent after a mark, which the tests treat as set commands. The window lives in
 * the bench and survives disconnects and reconnects within one test.
 */
#include "mainwindowharness.h"

#include "dialogs/calibratedialog.h"
#include "dialogs/changelimitsdialog.h"

#include <QDoubleSpinBox>

using namespace Harness;

namespace {
// Register list shared by models 0100 to 0103; only the 0600 and 0601 entries carry a divider, and
// the two coefficients named Gain sit on those codes.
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
// One parameter control on registers 0100 to 0102; a model whose description lacks this block
// leaves the previous model's menu entries in place, which the last test relies on.
const QByteArray controls = R"(
    <ParamControls><Param min="0101" max="0102" value="0100">Current</Param></ParamControls>)";

// Model 0104: limits whose bounds are registers, and coefficients, as a laser driver has them
// (one of them on a temperature register).
const QByteArray boundedModel = R"xml(
<Device id="0104" name="E">
    <Commands>
        <Command code="0100" divider="100" unit="mA"/>
        <Command code="0101" divider="100" unit="mA" interval="20"/>
        <Command code="0102" divider="100" unit="mA" interval="20"/>
        <Command code="0104" divider="100" unit="mA" interval="20"/>
        <Command code="0402" divider="100" unit="(deg)" isTemperature="true" isSigned="true"
                 interval="20"/>
        <Command code="0404" divider="100" unit="(deg)" isTemperature="true" isSigned="true"
                 interval="20"/>
        <Command code="0600" divider="1000" interval="50"/>
        <Command code="0801" divider="10" unit="(deg)" isTemperature="true" isSigned="true"
                 interval="50"/>
    </Commands>
    <ParamControls><Param min="0101" max="0102" value="0100">Current</Param></ParamControls>
    <Limits>
        <Limit limitCode="0104" minCode="0101" maxCode="0102">Current limit</Limit>
        <Limit limitCode="0404" minValue="0" maxCode="0402">TEC limit</Limit>
    </Limits>
    <CalibrationKoefs>
        <Calibrate code="0600" min="0.5" max="1.5">Current coefficient</Calibrate>
        <Calibrate code="0801" min="-40" max="100">Sensor offset</Calibrate>
    </CalibrationKoefs>
</Device>
)xml";

// Model 0100: two limits named "Same" and one "Other", two coefficients named "Gain".
// Model 0101: no limits and no coefficients. Model 0102: limits only. Model 0103: no parameter
// controls (so the menus are not rebuilt) and one limit "Other" of its own.
QByteArray testConfig()
{
    // Models 0100 to 0102 splice in both the shared commands and the controls, model 0103 only the
    // commands, and the bounded model closes the list before the final tag.
    return "<Config><CommonIDDevices>"
           "<CIDD id=\"0100\">A</CIDD><CIDD id=\"0101\">B</CIDD>"
           "<CIDD id=\"0102\">C</CIDD><CIDD id=\"0103\">D</CIDD><CIDD id=\"0104\">E</CIDD>"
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
</Device>)" + boundedModel
           + "</Config>";
}

// Texts of the menu's actions in menu order, duplicates kept, so an empty menu gives an empty
// list.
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

    // Both menus are looked up by object name on the window the bench holds.
    QMenu *limits() const { return bench.menu("menuLimits"); }
    QMenu *calibrate() const { return bench.menu("menuCalibrate"); }
    // Each editor is the first dialog of its class among the window's children; findChild gives
    // null while none exists, and the tests dereference it only after triggering an entry.
    ChangeLimitsDialog *limitEditor() const
    {
        return bench.window->findChild<ChangeLimitsDialog *>();
    }
    CalibrateDialog *calibrationEditor() const
    {
        return bench.window->findChild<CalibrateDialog *>();
    }

    // Sets the simulated model before clicking Connect, so the connect reports that id, and builds
    // the window on first use only. The console size is taken before the click, so the success
    // line left by an earlier model cannot satisfy the wait; false means the line never came.
    bool connectModel(quint16 id)
    {
        bench.sim->setModelId(id);
        if (!bench.window)
            bench.makeWindow();
        const int mark = bench.console().size();
        bench.clickConnect();
        return bench.waitForConsoleSince(mark, "Config is loaded successful!");
    }

    // Clicking the connect button again closes the port; the wait ends once its text reads
    // Disconnected and returns false if it never does.
    bool disconnect()
    {
        bench.clickConnect();
        return waitUntil([this]() {
            return bench.button("comPortConnectButton")->text() == QLatin1String("Disconnected");
        });
    }

    // Lines the device received after the first count entries, kept only when they start with 'P';
    // with count 5 and a sixth line P0104 0320, that line is the only result.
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
    // Each test starts from the five-model configuration with the simulated device opened for
    // 0x0100; the two global settings are reset because they outlive a test and an earlier test
    // may have changed them.
    void init()
    {
        QVERIFY(installConfig(testConfig()));
        QVERIFY(bench.openDevice(0x0100));
        globalAppSettings.setKeepCheckboxesFlag(false);
        globalAppSettings.setTemperatureSymbol(QStringLiteral("C"));
    }

    void cleanup() { bench.reset(); }

    // Model 0100 has three limits and two coefficients: each gets its own entry in description
    // order, repeated names included, and after a connect both titles are visible and every entry
    // is enabled.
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
        // The editors offer only values the device has reported.
        QVERIFY(bench.request("0104"));
        QVERIFY(bench.request("0105"));
        // Entries 0 and 1 both read Same. Each must show the first Same's minimum 10 rather than
        // the second's 20, and its OK must send to register 0104, not 0105.
        for (int entry : {0, 1}) {
            // The mark is taken on each pass, so the second pass cannot match the set command the
            // first pass caused.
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
        // Entry 2, Other, is the only limit of its name: it shows minimum 0 and sends to 0105, the
        // register the second Same also uses.
        const int sent = bench.received().size();
        limits()->actions().at(2)->trigger();
        QCOMPARE(limitEditor()->findChild<QLabel *>("minLabel")->text(), QStringLiteral("0"));
        QTest::mouseClick(limitEditor()->findChild<QPushButton *>("okButton"), Qt::LeftButton);
        QVERIFY(waitUntil([&]() { return !setCommandsSince(sent).isEmpty(); }));
        QVERIFY(setCommandsSince(sent).first().startsWith("P0105 "));
    }

    // Entry 1 is the second Gain, on register 0601, yet the editor opens on the first Gain and OK
    // sends to 0600; 0600 is requested first so the editor has a reported value to offer.
    void twoCoefficientsWithOneNameOpenTheFirst()
    {
        QVERIFY(connectModel(0x0100));
        bench.stopAutosend();
        QVERIFY(bench.request("0600"));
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

    // With temperatures shown in Fahrenheit, the coefficient on a temperature register is edited
    // in Fahrenheit and goes out in the register's own unit: an OK without a change sends the
    // device's value back (25.0 degrees C, not the 77.0 shown).
    void aTemperatureCoefficientShownInFahrenheitGoesOutInCelsius()
    {
        // 0x00FA is 250; with divider 10 that is 25.0 degrees C, shown as 25 * 9 / 5 + 32 = 77.0
        // F. The register is set before the connect so the first read already returns it.
        bench.sim->setRegister("0801", 0x00FA);
        QVERIFY(connectModel(0x0104));
        bench.action("actionTemperature_in_F")->trigger();
        bench.stopAutosend();
        QVERIFY(bench.request("0801"));
        QAction *entry = nullptr;
        // Found by its text rather than its index; the last match would win, and model 0104 has
        // one entry of this name.
        for (QAction *candidate : calibrate()->actions()) {
            if (candidate->text() == QLatin1String("Sensor offset"))
                entry = candidate;
        }
        QVERIFY(entry);
        entry->trigger();
        QVERIFY(calibrationEditor()->isVisible());
        auto *spinBox = calibrationEditor()->findChild<QDoubleSpinBox *>("valueDoubleSpinBox");
        QCOMPARE(spinBox->value(), 77.0);
        // The coefficient's maximum of 100 C appears as 212.0 F, formatted in the program's number
        // locale with one decimal.
        QCOMPARE(calibrationEditor()->findChild<QLabel *>("maxLabel")->text(),
                 numberLocale.toString(212.0, 'f', 1));
        const int sent = bench.received().size();
        auto *buttons = calibrationEditor()->findChild<QDialogButtonBox *>("buttonBox");
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        QVERIFY(waitUntil([&]() { return !setCommandsSince(sent).isEmpty(); }));
        // Exactly one set command goes out, carrying the unchanged raw value 00FA rather than
        // anything derived from the 77 shown.
        QCOMPARE(setCommandsSince(sent), QStringList({"P0801 00FA"}));
    }

    // One row per model: 0100 has both kinds of item, 0101 neither, 0102 only limits.
    void titlesHiddenWithoutItems_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<bool>("limitsShown");
        QTest::addColumn<bool>("calibrateShown");
        QTest::newRow("both") << 0x0100 << true << true;
        QTest::newRow("neither") << 0x0101 << false << false;
        QTest::newRow("limits only") << 0x0102 << true << false;
    }

    // A menu title is shown exactly when its menu has entries, checked for each of the three
    // models.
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

    // Connecting 0102 after 0100 replaces the three limit entries with 0102's single one and
    // empties and hides Calibrate, because 0102 has parameter controls and no coefficients.
    void aRebuildReplacesTheEntries()
    {
        QVERIFY(connectModel(0x0100));
        QVERIFY(disconnect());
        QVERIFY(connectModel(0x0102));
        QCOMPARE(texts(limits()), QStringList({"Only"}));
        QVERIFY(calibrate()->actions().isEmpty());
        QVERIFY(!calibrate()->menuAction()->isVisible());
    }

    // While disconnected every entry of both menus is disabled but kept; a reconnect enables them
    // again.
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
    void editorsOfferOnlyWhatTheDeviceReported_data()
    {
        // menu names the menu object, entry the item text, rejected the registers the firmware
        // refuses, answered those whose reply is awaited before the editor opens, shown the spin
        // box text and command the set command expected at the end.
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QStringList>("rejected");
        QTest::addColumn<QStringList>("answered");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("command");

        // 0102 is rejected while 0104 (800) and 0101 answer, so the spin box shows 800 / 100 =
        // 8.00 and OK later sends 800 as hex 0320.
        QTest::newRow("current limit, its maximum rejected")
            << "menuLimits"
            << "Current limit" << QStringList{"0102"} << QStringList{"0104", "0101"} << "8.00"
            << "P0104 0320";
        // With the limit's own register rejected no value is known and the spin box shows --; the
        // final command is the same as in the row above.
        QTest::newRow("current limit, its register rejected")
            << "menuLimits"
            << "Current limit" << QStringList{"0104"} << QStringList{"0101", "0102"} << "--"
            << "P0104 0320";
        // The TEC limit's minimum is the fixed value 0, so only its register and its maximum
        // register are involved and none has to answer first; 3000 goes out as 0BB8.
        QTest::newRow("TEC limit, its register and maximum rejected")
            << "menuLimits"
            << "TEC limit" << QStringList{"0404", "0402"} << QStringList() << "--"
            << "P0404 0BB8";
        // Register 0600 holds 1000, sent back as 03E8.
        QTest::newRow("coefficient rejected")
            << "menuCalibrate"
            << "Current coefficient" << QStringList{"0600"} << QStringList() << "--"
            << "P0600 03E8";
    }

    // An editor opened before the device has answered for its registers (here a firmware that
    // rejects them) shows "--", says what it waits for and sends nothing on OK; once the
    // registers answer, while it is still open, OK sends the device's own value back unchanged.
    void editorsOfferOnlyWhatTheDeviceReported()
    {
        QFETCH(QString, menu);
        QFETCH(QString, entry);
        QFETCH(QStringList, rejected);
        QFETCH(QStringList, answered);
        QFETCH(QString, shown);
        QFETCH(QString, command);

        // Raw register values, set before the connect so the first polls return them.
        const QMap<QString, quint16> values{{"0100", 500}, {"0101", 0},    {"0102", 1000},
                                            {"0104", 800}, {"0402", 5000}, {"0404", 3000},
                                            {"0600", 1000}};
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            bench.sim->setRegister(it.key(), it.value());
        bench.sim->setRejectedRegisters(rejected);
        QVERIFY(connectModel(0x0104));
        // Waits until a request for each rejected register has reached the device and a reply for
        // each answered register is in the console, so the editor opens with exactly the answered
        // values known.
        for (const QString &code : rejected)
            QVERIFY(bench.waitForReceived("J" + code.toLatin1()));
        for (const QString &code : answered)
            QVERIFY(bench.waitForConsole("<- K" + code));

        QAction *action = nullptr;
        for (QAction *candidate : bench.menu(menu)->actions()) {
            if (candidate->text() == entry)
                action = candidate;
        }
        QVERIFY(action);
        QTRY_VERIFY(action->isEnabled());
        action->trigger();
        QDialog *editor = nullptr;
        QAbstractButton *ok = nullptr;
        QDoubleSpinBox *spinBox = nullptr;
        // The two editors name their OK button and spin box differently, so both are picked per
        // menu.
        if (menu == QLatin1String("menuLimits")) {
            editor = limitEditor();
            ok = editor->findChild<QPushButton *>("okButton");
            spinBox = editor->findChild<QDoubleSpinBox *>("valueSpinBox");
        } else {
            editor = calibrationEditor();
            ok = editor->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
            spinBox = editor->findChild<QDoubleSpinBox *>("valueDoubleSpinBox");
        }
        QVERIFY(ok && spinBox);
        auto *waiting = editor->findChild<QLabel *>("waitingLabel");
        QVERIFY(waiting);
        QVERIFY(editor->isVisible());
        // Counts sendData emissions: an OK without reported values must emit none.
        QSignalSpy spy(editor, SIGNAL(sendData(QString)));
        QVERIFY(spy.isValid());

        // A known value is formatted in the spin box's own locale with two decimals, so 8.00 is
        // compared the way that locale writes it.
        QCOMPARE(spinBox->text(), shown == QLatin1String("--")
                                      ? shown
                                      : spinBox->locale().toString(shown.toDouble(), 'f', 2));
        QVERIFY(waiting->isVisible());
        for (const QString &code : rejected)
            QVERIFY2(waiting->text().contains(code), qPrintable(waiting->text()));
        QVERIFY(!ok->isEnabled());
        const int sent = bench.received().size();
        // The click does nothing on a disabled button, so saveResult is also invoked directly; the
        // count of 0 then shows that the editor itself refuses without values, and it stays open.
        QTest::mouseClick(ok, Qt::LeftButton);
        QVERIFY(QMetaObject::invokeMethod(editor, "saveResult"));
        QCOMPARE(spy.count(), 0);
        QVERIFY(editor->isVisible());
        // The polling goes on, and the device gets no set command.
        const QByteArray request = "J" + rejected.first().toLatin1();
        const int asked = bench.received().count(request);
        QVERIFY(waitUntil([&]() { return bench.received().count(request) >= asked + 2; }));
        QCOMPARE(setCommandsSince(sent), QStringList());

        // The firmware answers from now on: the open editor fills in with the device's values.
        bench.sim->setRejectedRegisters({});
        QTRY_VERIFY(ok->isEnabled());
        QVERIFY(!waiting->isVisible());
        QVERIFY(editor->isVisible());
        QTest::mouseClick(ok, Qt::LeftButton);
        // OK emits exactly once with the expected command, closes the editor, and the command
        // reaches the device.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), command);
        QVERIFY(!editor->isVisible());
        QVERIFY(bench.waitForReceived(command.toLatin1()));
    }

    // Model 0103 has no parameter controls, so its connect leaves model 0100's three entries in
    // place. A triggered entry looks its name up in 0103's lists: Same and Gain find no match and
    // no editor shows, while Other finds 0103's own limit with minimum 5 instead of 0100's 0.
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

// Expands to a main that creates the application object and runs every private slot; the moc
// include is needed because the Q_OBJECT class is declared in this file.
QTEST_MAIN(tst_LimitMenus)
#include "tst_limitmenus.moc"

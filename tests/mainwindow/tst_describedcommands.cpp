#include "devicedialoguetools.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Harness;
using namespace DeviceDialogue;

namespace {
const quint16 modelId = 0x0100;

// A check box whose on command carries a CR and, after it, the laser start; beside it a sound
// one. A register whose code has three digits, and a control that sets it.
QByteArray testConfig()
{
    return R"(<Config>
<CommonIDDevices><CIDD id="0100">Model 100</CIDD><BaudRate value="115200"/></CommonIDDevices>
<Device id="0100" name="M-100">
    <Commands>
        <Command code="0100"/>
        <Command code="0101"/>
        <Command code="0102"/>
        <Command code="010"/>
        <Command code="0700"/>
    </Commands>
    <ParamControls>
        <Param min="0101" max="0102" value="0100">Current</Param>
        <Param min="0101" max="0102" value="010">Broken</Param>
    </ParamControls>
    <BinaryOptions>
        <CheckBox code="0700" mask="0004" onCommand="8004&#13;P0700 0002" offCommand="4004">Modulation</CheckBox>
        <CheckBox code="0700" mask="0008" onCommand="8008" offCommand="4008">Trigger</CheckBox>
    </BinaryOptions>
    <Buttons>
        <Button name="laser" code="0700" mask="0002" onCommand="0002" offCommand="0010"/>
    </Buttons>
</Device>
</Config>
)";
}

// A file of one model, 0200, with what stands before its Device.
QByteArray oneModel(const QByteArray &before, const QByteArray &body)
{
    return "<Config>\n<CommonIDDevices><CIDD id=\"0200\">Model 200</CIDD>"
           "<BaudRate value=\"115200\"/></CommonIDDevices>\n"
           + before + "\n<Device id=\"0200\" name=\"M-200\">\n" + body + "\n</Device>\n</Config>\n";
}
const quint16 oneModelId = 0x0200;

const QString boxNamed
    = QStringLiteral("Config line 16: the check box \"Modulation\" is left out: its onCommand "
                     "\"8004\\rP0700 0002\" is not a value (one to four hexadecimal digits)");
const QString registerNamed
    = QStringLiteral("Config line 8: the register \"010\" is left out: it is not a register code "
                     "(four hexadecimal digits)");
} // namespace

// What the description puts on the wire: a check box's command with a line break in it, or a
// register code that is none, is named in red when the description is read and never reaches
// the device; the rest of the panel works as it would without it.
class tst_DescribedCommands : public QObject
{
    Q_OBJECT

    Bench bench;
    ConsoleRecord record;

    // Connects to the device with the laser off and no option set, and waits for the load.
    bool connectToDevice()
    {
        bench.sim->setModelId(modelId);
        bench.sim->setRegister("0100", 0x0010);
        bench.sim->setRegister("0101", 0x0000);
        bench.sim->setRegister("0102", 0x0100);
        bench.sim->setRegister("0700", 0x0000);
        bench.makeWindow();
        record.attach(consoleView(bench.window.get()));
        return bench.connectAndLoad();
    }

private slots:
    void init()
    {
        QDir(QStringLiteral("cfgs")).removeRecursively();
        QVERIFY(installConfig(testConfig()));
        QVERIFY(bench.openDevice());
    }

    void cleanup()
    {
        bench.reset();
        QDir(QStringLiteral("cfgs")).removeRecursively();
    }

    // A section before every Device is read into the model, and the model's own register of a
    // code takes its place: the control shows and sets the value at the model's own scale.
    void aModelsOwnRegisterSetsAtItsOwnScale()
    {
        QVERIFY(installConfig(oneModel(
            "<Commands><Command code=\"0100\" divider=\"100\" unit=\"mA\"/>"
            "<Command code=\"0101\" divider=\"100\" unit=\"mA\"/>"
            "<Command code=\"0102\" divider=\"100\" unit=\"mA\"/></Commands>",
            "<Commands><Command code=\"0100\" divider=\"10\" unit=\"mA\"/>"
            "<Command code=\"0101\" divider=\"10\" unit=\"mA\"/>"
            "<Command code=\"0102\" divider=\"10\" unit=\"mA\"/></Commands>"
            "<ParamControls><Param min=\"0101\" max=\"0102\" value=\"0100\">Current</Param>"
            "</ParamControls>")));
        bench.sim->setModelId(oneModelId);
        bench.sim->setRegister("0100", 1000);
        bench.sim->setRegister("0101", 0);
        bench.sim->setRegister("0102", 15000);
        bench.makeWindow();
        record.attach(consoleView(bench.window.get()));
        QVERIFY(bench.connectAndLoad());
        // A register of the model's own replaces a shared one without a word.
        QCOMPARE(record.count(QStringLiteral("Config line")), 0);
        ParameterController *current = controlTitled(QStringLiteral("Current"));
        QVERIFY(current);
        auto *line = current->bigForm()->findChild<QLineEdit *>(QStringLiteral("currValueLine"));
        QVERIFY(line);
        // The device's 1000 and 15000 tenths of a milliampere.
        QTRY_COMPARE(line->text(), numberLocale.toString(100.0, 'f', 1));
        auto *max = current->bigForm()->findChild<QLabel *>(QStringLiteral("maxLabel"));
        QTRY_COMPARE(max->text(), "max=" + numberLocale.toString(1500.0, 'f', 1) + "mA");

        bench.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(bench.window.get()));
        line->setFocus();
        line->selectAll();
        QTest::keyClicks(line, QStringLiteral("300"));
        QTest::keyClick(line, Qt::Key_Return);
        QVERIFY(bench.waitForReceived("P0100 0BB8"));
        QCOMPARE(bench.sim->registerValue("0100"), quint16(3000));
    }

    void aCodeInLowerCaseGetsTheDevicesReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("written in two letter cases")
            << QByteArray("<Commands><Command code=\"0a1a\"/><Command code=\"0A1A\"/></Commands>"
                          "<Buttons><Button name=\"tec\" code=\"0A1A\" mask=\"0002\" "
                          "onCommand=\"0002\" offCommand=\"0010\"/></Buttons>");
        QTest::newRow("written in lower case only")
            << QByteArray("<Commands><Command code=\"0a1a\"/></Commands>"
                          "<Buttons><Button name=\"tec\" code=\"0a1a\" mask=\"0002\" "
                          "onCommand=\"0002\" offCommand=\"0010\"/></Buttons>");
    }

    // The device answers for the TEC's register as "0A1A", however the description writes its
    // code: the TEC button follows what the device says.
    void aCodeInLowerCaseGetsTheDevicesReplies()
    {
        QFETCH(QByteArray, body);
        QVERIFY(installConfig(oneModel(QByteArray(), body)));
        bench.sim->setModelId(oneModelId);
        bench.sim->setRegister("0A1A", 0x0002);
        bench.makeWindow();
        QVERIFY(bench.connectAndLoad());
        QPushButton *tec = bench.button(QStringLiteral("tecButton"));
        QTRY_VERIFY(tec->isVisible() && tec->isChecked());
        bench.sim->setRegister("0A1A", 0x0000);
        QTRY_VERIFY(!tec->isChecked());
        // The operator's click starts the TEC.
        QTest::mouseClick(tec, Qt::LeftButton);
        QVERIFY(bench.waitForReceived("P0A1A 0002"));
        QTRY_VERIFY(tec->isChecked());
    }

    void anOptionThatCanStartTheLaserIsNotRestored_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("no file of kept states: every option on") << QByteArray();
        QTest::newRow("a file that keeps it on") << QByteArray("0700:14\n");
    }

    // With "Keep checkboxes" on, the window puts the kept option states back after the first
    // reply of their register; an option whose bits hold the laser's running bit is never
    // among them (it would start the laser at connect), while the others are. The operator's
    // own click on it still sends it.
    void anOptionThatCanStartTheLaserIsNotRestored()
    {
        QFETCH(QByteArray, file);
        QVERIFY(installConfig(oneModel(
            QByteArray(),
            "<Commands><Command code=\"0700\"/><Command code=\"0103\"/></Commands>"
            "<ParamControls><Param real=\"0103\">Current</Param></ParamControls>"
            "<BinaryOptions><CheckBox code=\"0700\" mask=\"000A\" onCommand=\"800A\" "
            "offCommand=\"400A\">Trig</CheckBox><CheckBox code=\"0700\" mask=\"0004\" "
            "onCommand=\"8004\" offCommand=\"4004\">Mod</CheckBox></BinaryOptions>"
            "<Buttons><Button name=\"laser\" code=\"0700\" mask=\"0002\" onCommand=\"0002\" "
            "offCommand=\"0010\"/></Buttons>")));
        if (!file.isEmpty()) {
            QVERIFY(QDir().mkpath(QStringLiteral("cfgs")));
            QVERIFY(writeFile(QStringLiteral("cfgs/checkboxes_200.cfg"), file));
        }
        globalAppSettings.setKeepCheckboxesFlag(true);
        bench.sim->setModelId(oneModelId);
        bench.sim->setRegister("0700", 0x0000);
        bench.makeWindow();
        record.attach(consoleView(bench.window.get()));
        QVERIFY(bench.connectAndLoad());
        QVERIFY(bench.waitForReceived("P0700 8004"));
        // Set commands go ahead of read requests: once this one is answered, everything the
        // window sent before has reached the device.
        bench.stopAutosend();
        QVERIFY(bench.request("0700"));
        for (const QByteArray &line : bench.received())
            QVERIFY2(!line.startsWith("P0700 800A") && !line.startsWith("P0700 400A"),
                     line.constData());
        QCOMPARE(bench.sim->registerValue("0700") & 0x0002, 0);
        QVERIFY(!bench.button(QStringLiteral("laserButton"))->isChecked());
        QCOMPARE(record.count(QStringLiteral("the check box \"Trig\" can switch the laser")), 1);

        QCheckBox *trig = bench.optionBox(QStringLiteral("Trig"));
        QVERIFY(trig && !trig->isChecked());
        Bench::clickOption(trig);
        QVERIFY(bench.waitForReceived("P0700 800A"));
    }

    // A description whose entries all stand where none is read gives nothing to show or poll:
    // it is named as not loaded, never as loaded, and only the identification is asked.
    void aDescriptionThatYieldsNothingIsNotLoaded()
    {
        QVERIFY(installConfig(oneModel(QByteArray(), "<Command code=\"0100\"/>"
                                                     "<Leds><Led label=\"E\"/></Leds>")));
        bench.sim->setModelId(oneModelId);
        bench.makeWindow();
        record.attach(consoleView(bench.window.get()));
        bench.clickConnect();
        const QString named = QStringLiteral("The description of the device 0200 holds no "
                                             "register and no control: it is not loaded, and "
                                             "nothing is polled");
        QVERIFY(bench.waitForConsole(named));
        QCOMPARE(record.find(named).color, red());
        // A request asked now is answered after anything the load queued.
        QVERIFY(bench.request(QStringLiteral("0702")));
        for (const QByteArray &line : bench.received())
            QCOMPARE(line, QByteArray("J0702"));
        QCOMPARE(record.count(QStringLiteral("Config is loaded successful!")), 0);
    }

    // With "Keep checkboxes" on and no file of remembered states every option is to be on, so
    // the first reply of 0700 makes the window send each option's on command, unasked.
    void aCheckBoxCommandWithALineBreakNeverReachesTheDevice()
    {
        globalAppSettings.setKeepCheckboxesFlag(true);
        QVERIFY(connectToDevice());
        QVERIFY(bench.waitForReceived("P0700 8008"));
        // Set commands go ahead of read requests: once this one is answered, everything the
        // window sent before has reached the device.
        bench.stopAutosend();
        QVERIFY(bench.request("0700"));

        for (const QByteArray &line : bench.received()) {
            QVERIFY2(line != "P0700 0002", "the laser start reached the device");
            QVERIFY2(!line.startsWith("P0700 8004"), line.constData());
        }
        QCOMPARE(bench.sim->registerValue("0700") & 0x0002, 0);
        QVERIFY(!bench.button("laserButton")->isChecked());

        QCOMPARE(record.find(boxNamed).color, red());
        QCOMPARE(record.count(boxNamed), 1);
        QVERIFY(!bench.optionBox("Modulation"));
        // The sound box was put back on and works.
        QCheckBox *trigger = bench.optionBox("Trigger");
        QVERIFY(trigger);
        QTRY_VERIFY(trigger->isChecked());
        Bench::clickOption(trigger);
        QVERIFY(bench.waitForReceived("P0700 4008"));
    }

    // The register of three digits is neither polled nor set, so the device never answers a
    // read of it with an error (which would restart the identification again and again); the
    // control that sets it is not made, the others are.
    void aRegisterCodeThatIsNoCodeIsNeitherPolledNorSet()
    {
        globalAppSettings.setKeepCheckboxesFlag(false);
        QVERIFY(connectToDevice());
        // Past the first pass over every register, into the second.
        QVERIFY(waitUntil([this]() { return readsOf(bench.received()).count("J0100") >= 2; }));

        for (const QByteArray &line : bench.received())
            QVERIFY2(!line.startsWith("J010 ") && line != "J010" && !line.startsWith("P010 "),
                     line.constData());
        QCOMPARE(record.count(QStringLiteral("Device received wrong command")), 0);
        QCOMPARE(record.find(registerNamed).color, red());
        QVERIFY(!controlTitled(QStringLiteral("Broken")));
        ParameterController *current = controlTitled(QStringLiteral("Current"));
        QVERIFY(current);
        QVERIFY(bench.optionBox("Trigger"));
        QVERIFY(!bench.optionBox("Modulation"));
    }
};

QTEST_MAIN(tst_DescribedCommands)
#include "tst_describedcommands.moc"

#include "devicedialoguetools.h"

#include <QDir>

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

    void cleanup() { bench.reset(); }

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

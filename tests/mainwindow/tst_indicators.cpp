#include "mainwindowharness.h"

using namespace Harness;

namespace {
const quint16 testModelId = 0x0100;

// A model made for these cases: LED groups with one, two and mask-0 conditions and one labelled
// "link", options on one register (one with mask 0, one with only bits above bit 15), and the
// laser and TEC buttons.
QByteArray testConfig(bool withButtons = true)
{
    QByteArray xml = R"(<Config>
<CommonIDDevices>
    <CIDD id="0100">Indicator test model</CIDD>
    <BaudRate value="115200"/>
</CommonIDDevices>
<Device id="0100" name="T-100">
    <Commands>
        <Command code="0100"/>
        <Command code="0101"/>
        <Command code="0102"/>
        <Command code="0150"/>
        <Command code="0700"/>
        <Command code="0A1A"/>
        <Command code="0C00"/>
        <Command code="0C01"/>
        <Command code="0C02"/>
        <Command code="0C03"/>
        <Command code="0D00"/>
    </Commands>
    <ParamControls>
        <Param min="0101" max="0102" value="0100" real="0150">Current</Param>
    </ParamControls>
    <Leds>
        <Led label="Alpha"><LedMask code="0C00" mask="0001" maskColor="#112233">A</LedMask></Led>
        <Led label="Beta"><LedMask code="0C00" mask="0002" maskColor="#445566">B</LedMask></Led>
        <Led label="Quiet"><LedMask code="0C00" mask="0004" maskColor="#778899"/></Led>
        <Led label="Both">
            <LedMask code="0C01" mask="0001" maskColor="#aa0000" defaultColor="#333333">first</LedMask>
            <LedMask code="0C01" mask="0002" maskColor="#00aa00" defaultColor="#333333">second</LedMask>
        </Led>
        <Led label="Zero"><LedMask code="0C02" maskColor="#ff0000" defaultColor="#0000ff">never</LedMask></Led>
        <Led label="link"><LedMask code="0C03" mask="0001" maskColor="#ff00ff">line alarm</LedMask></Led>
    </Leds>
    <BinaryOptions>
        <CheckBox code="0D00" mask="0001" onCommand="8001" offCommand="4001">Option one</CheckBox>
        <CheckBox code="0D00" mask="0004" onCommand="8004" offCommand="4004">Option three</CheckBox>
        <CheckBox code="0D00" onCommand="8100" offCommand="4100">No mask</CheckBox>
        <CheckBox code="0D00" mask="10000" onCommand="8200" offCommand="4200">High bits</CheckBox>
    </BinaryOptions>
)";
    if (withButtons) {
        xml += R"(    <Buttons>
        <Button name="laser" code="0700" mask="0002" onCommand="0002" offCommand="0010"/>
        <Button name="tec" code="0A1A" mask="0002" onCommand="0002" offCommand="0010"/>
    </Buttons>
)";
    }
    xml += "</Device>\n</Config>\n";
    return xml;
}

QStringList lines(const QString &text)
{
    QStringList out;
    for (const QString &line : text.split('\n'))
        out << line.trimmed();
    return out;
}

const QString offColor = QStringLiteral("#171717");
const QString green = QStringLiteral("#00ff00");
} // namespace

// LED colours and messages from register values, the laser and TEC buttons, the option check
// boxes and the correction of the option bits after a load.
class tst_Indicators : public QObject
{
    Q_OBJECT

    Bench bench;

    // Connects, loads the test model and stops the polling chain.
    bool connectQuietly()
    {
        bench.makeWindow();
        if (!bench.connectAndLoad())
            return false;
        bench.stopAutosend();
        // The request under way when the chain stopped is answered first.
        return bench.request("0100");
    }

private slots:
    void init()
    {
        QVERIFY(installConfig(testConfig()));
        QVERIFY(bench.openDevice(testModelId));
        globalAppSettings.setKeepCheckboxesFlag(false);
    }

    void cleanup() { bench.reset(); }

    void theRowHasLinkThenOneIndicatorPerGroup()
    {
        QVERIFY(connectQuietly());
        QStringList labels;
        for (QLabel *label : bench.ledLabels())
            labels << label->text();
        QCOMPARE(labels, QStringList({"Link", "Alpha", "Beta", "Quiet", "Both", "Zero", "link"}));
        QCOMPARE(bench.ledColor("Link"), green);
    }

    // Groups with the messages A and then B: the lines A and then A + B.
    void messagesOfOneReplyAreJoined()
    {
        QVERIFY(connectQuietly());
        bench.sim->setRegister("0C00", 0x0003);
        const int mark = bench.console().size();
        QVERIFY(bench.request("0C00"));
        const QStringList shown = lines(bench.consoleSince(mark));
        const int a = shown.indexOf("A");
        QVERIFY(a > 0);
        QCOMPARE(shown.value(a + 1), QStringLiteral("A + B"));
        QCOMPARE(shown.count("A"), 1);
        QCOMPARE(shown.count("A + B"), 1);
        QCOMPARE(bench.ledColor("Alpha"), QStringLiteral("#112233"));
        QCOMPARE(bench.ledColor("Beta"), QStringLiteral("#445566"));
        // Concerned but not active: its default colour.
        QCOMPARE(bench.ledColor("Quiet"), offColor);
        // Not concerned: unchanged.
        QCOMPARE(bench.ledColor("Both"), offColor);
        QVERIFY(bench.consoleHtml().contains("A + B"));

        // The same conditions report again with every reply.
        const int again = bench.console().size();
        QVERIFY(bench.request("0C00"));
        QCOMPARE(lines(bench.consoleSince(again)).count("A + B"), 1);

        // Bits gone: default colours and no message.
        bench.sim->setRegister("0C00", 0x0004);
        const int cleared = bench.console().size();
        QVERIFY(bench.request("0C00"));
        QCOMPARE(bench.ledColor("Alpha"), offColor);
        QCOMPARE(bench.ledColor("Beta"), offColor);
        QCOMPARE(bench.ledColor("Quiet"), QStringLiteral("#778899"));
        const QStringList after = lines(bench.consoleSince(cleared));
        QVERIFY(!after.contains("A"));
        QVERIFY(!after.contains("B"));
    }

    void twoActiveConditionsInOneGroup_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("message");
        QTest::newRow("both: the later colour") << 0x0003 << "#00aa00"
                                                << "first + second";
        QTest::newRow("first only") << 0x0001 << "#aa0000"
                                    << "first";
        QTest::newRow("second only") << 0x0002 << "#00aa00"
                                     << "second";
        QTest::newRow("none: default colour") << 0x0000 << "#333333"
                                              << "";
    }

    void twoActiveConditionsInOneGroup()
    {
        QFETCH(int, value);
        QFETCH(QString, color);
        QFETCH(QString, message);
        QVERIFY(connectQuietly());
        bench.sim->setRegister("0C01", quint16(value));
        const int mark = bench.console().size();
        QVERIFY(bench.request("0C01"));
        QCOMPARE(bench.ledColor("Both"), color);
        const QStringList shown = lines(bench.consoleSince(mark));
        for (const char *text : {"first", "second", "first + second"})
            QCOMPARE(shown.contains(text), text == message);
    }

    void conditionWithMaskZeroIsNeverActive()
    {
        QVERIFY(connectQuietly());
        for (quint16 value : {quint16(0xFFFF), quint16(0x0001), quint16(0)}) {
            bench.sim->setRegister("0C02", value);
            const int mark = bench.console().size();
            QVERIFY(bench.request("0C02"));
            QCOMPARE(bench.ledColor("Zero"), QStringLiteral("#0000ff"));
            QVERIFY(!bench.consoleSince(mark).contains("never"));
        }
    }

    // Labels are looked up without regard to case and the first match wins: the group "link"
    // colours the "Link" indicator, and its own indicator stays off.
    void groupLabelledLinkDrivesTheLinkIndicator()
    {
        QVERIFY(connectQuietly());
        bench.sim->setRegister("0C03", 0x0001);
        const int mark = bench.console().size();
        QVERIFY(bench.request("0C03"));
        QCOMPARE(bench.ledColor(0), QStringLiteral("#ff00ff"));
        QCOMPARE(bench.ledColor(6), offColor);
        QVERIFY(lines(bench.consoleSince(mark)).contains("line alarm"));
        // The next reply of any register turns the link green again.
        QVERIFY(bench.request("0100"));
        QCOMPARE(bench.ledColor(0), green);
        // The bit clear: the group's default colour lands on "Link" too.
        bench.sim->setRegister("0C03", 0x0000);
        QVERIFY(bench.request("0C03"));
        QCOMPARE(bench.ledColor(0), offColor);
    }

    void replyNoConditionNamesChangesNoIndicator()
    {
        QVERIFY(connectQuietly());
        bench.sim->setRegister("0C00", 0x0001);
        QVERIFY(bench.request("0C00"));
        QStringList before;
        for (int i = 1; i < bench.ledLabels().size(); ++i)
            before << bench.ledColor(i);
        bench.sim->setRegister("0150", 0xFFFF);
        QVERIFY(bench.request("0150"));
        QVERIFY(bench.request("0D00"));
        QStringList after;
        for (int i = 1; i < bench.ledLabels().size(); ++i)
            after << bench.ledColor(i);
        QCOMPARE(after, before);
        QCOMPARE(before.first(), QStringLiteral("#112233"));
    }

    void linkIndicatorOffWhenThePortCloses()
    {
        QVERIFY(connectQuietly());
        QCOMPARE(bench.ledColor(0), green);
        bench.clickConnect();
        QTRY_COMPARE(bench.button("comPortConnectButton")->text(), QStringLiteral("Disconnected"));
        QCOMPARE(bench.ledColor(0), offColor);
    }

    void laserAndTecButtonsSendTheirCommandsAndFollowTheDevice()
    {
        QVERIFY(connectQuietly());
        QPushButton *laser = bench.button("laserButton");
        QPushButton *tec = bench.button("tecButton");
        QVERIFY(laser->isVisible());
        QVERIFY(tec->isVisible());
        QVERIFY(!laser->isChecked());

        QTest::mouseClick(laser, Qt::LeftButton);
        QVERIFY(bench.waitForReceived("P0700 0002"));
        QVERIFY(bench.request("0700"));
        QVERIFY(laser->isChecked());
        QTest::mouseClick(laser, Qt::LeftButton);
        QVERIFY(bench.waitForReceived("P0700 0010"));
        QVERIFY(bench.request("0700"));
        QVERIFY(!laser->isChecked());

        QTest::mouseClick(tec, Qt::LeftButton);
        QVERIFY(bench.waitForReceived("P0A1A 0002"));
        QVERIFY(bench.request("0A1A"));
        QVERIFY(tec->isChecked());

        // A state changed on the device shows on the button without a command.
        const int sent = bench.received().size();
        bench.sim->setRegister("0A1A", 0x0000);
        QVERIFY(bench.request("0A1A"));
        QVERIFY(!tec->isChecked());
        bench.sim->setRegister("0700", 0x0002);
        QVERIFY(bench.request("0700"));
        QVERIFY(laser->isChecked());
        for (const QByteArray &line : bench.received().mid(sent))
            QVERIFY2(!line.startsWith('P'), line.constData());
    }

    void withoutButtonEntriesAClickSendsNothing()
    {
        QVERIFY(installConfig(testConfig(false)));
        QVERIFY(connectQuietly());
        QPushButton *laser = bench.button("laserButton");
        QPushButton *tec = bench.button("tecButton");
        QVERIFY(!laser->isVisible());
        QVERIFY(!tec->isVisible());
        const int sent = bench.received().size();
        laser->click();
        tec->click();
        QVERIFY(bench.request("0100"));
        for (const QByteArray &line : bench.received().mid(sent))
            QVERIFY2(!line.startsWith('P'), line.constData());
    }

    void optionBoxesSendTheirTextsAndFollowReplies()
    {
        QVERIFY(connectQuietly());
        QCheckBox *one = bench.optionBox("Option one");
        QCheckBox *noMask = bench.optionBox("No mask");
        QCheckBox *high = bench.optionBox("High bits");
        QVERIFY(one && noMask && high);
        QVERIFY(one->isEnabled());

        bench.clickOption(one);
        QVERIFY(one->isChecked());
        QVERIFY(bench.waitForReceived("P0D00 8001"));
        bench.clickOption(noMask);
        QVERIFY(bench.waitForReceived("P0D00 8100"));
        bench.clickOption(high);
        QVERIFY(bench.waitForReceived("P0D00 8200"));
        bench.clickOption(one);
        QVERIFY(!one->isChecked());
        QVERIFY(bench.waitForReceived("P0D00 4001"));

        // Replies set the boxes: a shared bit checks, none unchecks; the box without a mask
        // keeps what the operator set; bits above bit 15 are never in a reply.
        bench.sim->setRegister("0D00", 0x0005);
        const int sent = bench.received().size();
        QVERIFY(bench.request("0D00"));
        QVERIFY(one->isChecked());
        QVERIFY(bench.optionBox("Option three")->isChecked());
        QVERIFY(noMask->isChecked());
        QVERIFY(!high->isChecked());
        bench.sim->setRegister("0D00", 0x0000);
        QVERIFY(bench.request("0D00"));
        QVERIFY(!one->isChecked());
        QVERIFY(!bench.optionBox("Option three")->isChecked());
        QVERIFY(noMask->isChecked());
        // Following a reply sends nothing.
        for (const QByteArray &line : bench.received().mid(sent))
            QVERIFY2(!line.startsWith('P'), line.constData());
    }

    // Masks 0x0001 and 0x0004 on one register give the target 0x0005; the value 0x0004 differs
    // in the first option's bit only, so only its on text is sent, once per load. Neither the
    // option without mask nor the one with only high bits takes part.
    void keptBoxesPutTheDefaultTargetsBack()
    {
        globalAppSettings.setKeepCheckboxesFlag(true);
        bench.sim->setRegister("0D00", 0x0004);
        bench.makeWindow();
        QVERIFY(bench.connectAndLoad());
        QVERIFY(bench.waitForReceived("J0D00"));
        QVERIFY(bench.waitForReceived("P0D00 8001"));
        // A second pass reads the register again and corrects nothing more.
        QVERIFY(waitUntil([this]() { return bench.received().count("J0D00") >= 2; }));
        bench.stopAutosend();
        QVERIFY(bench.request("0D00"));
        QCOMPARE(bench.received().count("P0D00 8001"), 1);
        for (const QByteArray &line : bench.received()) {
            if (line.startsWith('P'))
                QCOMPARE(line, QByteArray("P0D00 8001"));
        }
    }

    void withoutKeepNothingIsPutBack()
    {
        bench.sim->setRegister("0D00", 0x0004);
        bench.makeWindow();
        QVERIFY(bench.connectAndLoad());
        QVERIFY(waitUntil([this]() { return bench.received().count("J0D00") >= 2; }));
        for (const QByteArray &line : bench.received())
            QVERIFY2(!line.startsWith('P'), line.constData());
    }
};

QTEST_MAIN(tst_Indicators)
#include "tst_indicators.moc"

/*
 * Tests xmlReader's parseDeviceConfig, which reads one model's description from a configuration
 * file into a device_t and sends endOfLoadingConfig with whether the wanted Device was found. Most
 * cases build a file with descriptionFile, run it through DeviceLoad, and check the device fields,
 * the recorded log lines and the end result; loading without an id looks for 0x0016. The groups
 * cover which Device element is chosen, the Device attributes, and each section in turn. Sections
 * that name registers see only Commands read earlier in the file. The reader adds to the device
 * rather than emptying it, and clearDeviceDescription deletes what a load created.
 */
#include "readertestsupport.h"

#include "app/appsettings.h"
#include "app/sharedconstants.h"
#include "device/command.h"
#include "device/devicelimit.h"
#include "widgets/parametercontroller.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QtTest>

// Reading one model's description: which Device is read, every section's rules, the log lines
// and the end signal.
class tst_XmlReaderDevice : public QObject
{
    Q_OBJECT
private slots:
    // Temperature registers put this symbol after the degree sign, so setting it before every test
    // lets the unit cases expect the degree sign followed by C.
    void init() { globalAppSettings.setTemperatureSymbol(QStringLiteral("C")); }
    void cleanup() { flushDeferredDeletes(); }

    // --- which Device is read -------------------------------------------------------------

    void matchingEmptyDeviceIsFoundWithDefaults()
    {
        // An empty Device body still ends with true; the name stays empty and the three delays
        // take their defaults of 900, 50 and 1000 ms.
        DeviceLoad l;
        l.load(descriptionFile("", "id=\"0016\""));
        QVERIFY(l.endedWith(true));
        QCOMPARE(l.device.id, ushort(0x0016));
        QCOMPARE(l.device.name, QString());
        QCOMPARE(l.device.stopCommandDelayMs, 900u);
        QCOMPARE(l.device.minCommandDelayMs, 50u);
        QCOMPARE(l.device.maxCommandDelayMs, 1000u);
        QVERIFY(l.recorder.logs.isEmpty());
    }

    void deviceAttributes_data()
    {
        QTest::addColumn<QByteArray>("attributes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("minDelay");
        QTest::addColumn<uint>("maxDelay");
        QTest::addColumn<uint>("stopDelay");
        // id 16 is read as hex, so it matches the wanted 0x0016, and all three delays are taken as
        // written.
        QTest::newRow("all given")
            << QByteArray("id=\"16\" name=\"TLD\" minCommandDelayMs=\"30\" "
                          "maxCommandDelayMs=\"700\" stopCommandDelayMs=\"500\"")
            << "TLD" << 30u << 700u << 500u;
        // With only an id, every delay falls back to its default and the preset name stays.
        QTest::newRow("none given")
            << QByteArray("id=\"0016\"") << QString() << 50u << 1000u << 900u;
        // Texts that are no number of milliseconds, and pauses longer than any device needs,
        // are named and replaced: the hostile-values test has them.
        QTest::newRow("no pause at all")
            << QByteArray("id=\"0016\" name=\"\" minCommandDelayMs=\"0\" "
                          "maxCommandDelayMs=\"0\" stopCommandDelayMs=\"0\"")
            << QString() << 0u << 0u << 0u;
        // 5000 ms is still accepted for the max and stop delays, and the min delay, not given
        // here, keeps its default of 50.
        QTest::newRow("the longest pauses taken")
            << QByteArray("id=\"0016\" maxCommandDelayMs=\"5000\" stopCommandDelayMs=\"5000\"")
            << QString() << 50u << 5000u << 5000u;
    }

    void deviceAttributes()
    {
        QFETCH(QByteArray, attributes);
        QFETCH(QString, name);
        QFETCH(uint, minDelay);
        QFETCH(uint, maxDelay);
        QFETCH(uint, stopDelay);
        DeviceLoad l;
        // The preset name shows that the name is written only when the name attribute is present,
        // even if the attribute is empty.
        l.device.name = QStringLiteral("kept unless given");
        l.load(descriptionFile("", attributes));
        QVERIFY(l.endedWith(true));
        QCOMPARE(l.device.name,
                 attributes.contains("name=") ? name : QStringLiteral("kept unless given"));
        QCOMPARE(l.device.minCommandDelayMs, minDelay);
        QCOMPARE(l.device.maxCommandDelayMs, maxDelay);
        QCOMPARE(l.device.stopCommandDelayMs, stopDelay);
    }

    void deviceIds_data()
    {
        QTest::addColumn<QByteArray>("attributes");
        QTest::addColumn<int>("wanted");
        QTest::addColumn<bool>("found");
        // The hex id loses its bits above 16: 0x10016 becomes 0x0016 and matches.
        QTest::newRow("10016 is 0016") << QByteArray("id=\"10016\"") << 0x0016 << true;
        // Hex digits are accepted in lower case: 0a1f reads as 0x0A1F.
        QTest::newRow("lower-case hex") << QByteArray("id=\"0a1f\"") << 0x0A1F << true;
        QTest::newRow("other id") << QByteArray("id=\"0017\"") << 0x0016 << false;
        // A Device with no id attribute is skipped even when the wanted id is 0, which an empty or
        // unconvertible id would match.
        QTest::newRow("no id never matches") << QByteArray("name=\"x\"") << 0x0000 << false;
        // An empty id and one that does not convert are both read as 0, so they match a wanted id
        // of 0.
        QTest::newRow("empty id is 0") << QByteArray("id=\"\"") << 0x0000 << true;
        QTest::newRow("text id is 0") << QByteArray("id=\"zz\"") << 0x0000 << true;
    }

    void deviceIds()
    {
        QFETCH(QByteArray, attributes);
        QFETCH(int, wanted);
        QFETCH(bool, found);
        DeviceLoad l;
        l.device.id = 0x4321;
        l.load(descriptionFile(standardCommands(), attributes), ushort(wanted));
        QVERIFY(l.endedWith(found));
        // The id is set only when the model is found.
        QCOMPARE(l.device.id, found ? ushort(wanted) : ushort(0x4321));
        // The six standard commands inside a non-matching Device are skipped along with it.
        QCOMPARE(l.device.commands.size(), found ? 6 : 0);
    }

    void flagsAndDelaysAreResetAtLoadStart_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("found");
        QTest::newRow("model found") << descriptionFile("", "id=\"0016\"") << true;
        QTest::newRow("model not found") << descriptionFile("", "id=\"0017\"") << false;
    }

    void flagsAndDelaysAreResetAtLoadStart()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, found);
        DeviceLoad l;
        // Every flag and delay is preset to a value other than its default; after a load, found or
        // not, all of them are back to their defaults, while the name is not reset.
        l.device.hasLaser = l.device.hasTec = l.device.laserRunning = l.device.tecRunning = true;
        l.device.stopCommandDelayMs = 1;
        l.device.minCommandDelayMs = 2;
        l.device.maxCommandDelayMs = 3;
        l.device.name = QStringLiteral("left alone");
        l.load(content);
        QVERIFY(l.endedWith(found));
        QVERIFY(!l.device.hasLaser && !l.device.hasTec);
        QVERIFY(!l.device.laserRunning && !l.device.tecRunning);
        QCOMPARE(l.device.stopCommandDelayMs, 900u);
        QCOMPARE(l.device.minCommandDelayMs, 50u);
        QCOMPARE(l.device.maxCommandDelayMs, 1000u);
        QCOMPARE(l.device.name, QStringLiteral("left alone"));
    }

    void anotherDeviceIsSkippedWhole()
    {
        // The first Device has another id; nothing inside it is looked at, however deep.
        const QByteArray content
            = "<Config>\n"
              "<Device id=\"0017\" name=\"Other\" stopCommandDelayMs=\"1\">\n"
              "<Commands><Command code=\"0900\"/></Commands>\n"
              "<Wrapper><Buttons><Button name=\"laser\"/></Buttons></Wrapper>\n"
              "<Content><Image>other.png</Image></Content>\n"
              "<Device id=\"0016\"><Commands><Command code=\"0901\"/></Commands></Device>\n"
              "</Device>\n"
              "<Device id=\"0016\" name=\"Wanted\"><Commands><Command "
              "code=\"0100\"/></Commands></Device>\n"
              "</Config>\n";
        DeviceLoad l;
        l.load(content);
        QVERIFY(l.endedWith(true));
        QCOMPARE(l.device.name, QStringLiteral("Wanted"));
        // Only the command of the second top-level Device is read; the 0016 Device nested in the
        // skipped one is never looked at.
        QCOMPARE(l.device.commands.keys(), QStringList{"0100"});
        QVERIFY(!l.device.hasLaser);
        QVERIFY(l.device.image.isEmpty());
        QCOMPARE(l.device.stopCommandDelayMs, 900u);
    }

    void onlyTheFirstOfTwoEqualIdsIsRead()
    {
        // Reading ends at the matching Device's end tag, so the second Device with the same id is
        // never reached.
        const QByteArray content = "<Config>\n"
                                   "<Device id=\"0016\" name=\"First\"><Commands><Command "
                                   "code=\"0100\"/></Commands></Device>\n"
                                   "<Device id=\"0016\" name=\"Second\"><Commands><Command "
                                   "code=\"0200\"/></Commands></Device>\n"
                                   "</Config>\n";
        DeviceLoad l;
        l.load(content);
        QVERIFY(l.endedWith(true));
        QCOMPARE(l.device.name, QStringLiteral("First"));
        QCOMPARE(l.device.commands.keys(), QStringList{"0100"});
    }

    void aDeviceInsideTheWantedOneDoesNotEndTheSearchOver()
    {
        // A Device of another id inside the wanted one is skipped and named; the wanted one still
        // ends the reading at its own end tag, reported as found, and a later Device of the same
        // id is not read as well.
        const QByteArray content = "<Config>\n"
                                   "<Device id=\"0016\" name=\"First\"><Device "
                                   "id=\"0017\"/><Commands><Command code=\"0100\"/>"
                                   "</Commands></Device>\n"
                                   "<Device id=\"0016\" name=\"Second\"><Commands><Command "
                                   "code=\"0200\"/></Commands></Device>\n"
                                   "</Config>\n";
        DeviceLoad l;
        l.load(content);
        // The nested Device is reported as an error with the line of the file it is on, and the
        // commands after it within the wanted Device are still read.
        QCOMPARE(l.recorder.events,
                 (QStringList{"error: Config line 2: a <Device> inside the description is left "
                              "out: descriptions do not nest; nothing in it is read",
                              "end: true"}));
        QCOMPARE(l.device.name, QStringLiteral("First"));
        QCOMPARE(l.device.commands.keys(), QStringList{"0100"});
    }

    void emptyDeviceElementEndsTheReadingAtOnce()
    {
        // A self-closing matching Device ends the reading at once, so the Commands after it are
        // ignored, although sections outside any Device are read otherwise.
        const QByteArray content = "<Config>\n"
                                   "<Device id=\"0016\"/>\n"
                                   "<Commands><Command code=\"0100\"/></Commands>\n"
                                   "</Config>\n";
        DeviceLoad l;
        l.load(content);
        QVERIFY(l.endedWith(true));
        QVERIFY(l.device.commands.isEmpty());
    }

    void sectionsOutsideAnyDevice_data()
    {
        QTest::addColumn<int>("wanted");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QStringList>("codes");
        // Sections placed before any Device belong to the description: their commands join those
        // of the matched Device, and the tec button sets hasTec.
        QTest::newRow("read into the model that follows")
            << 0x0016 << true << QStringList{"0100", "0200"};
        // With no matching Device the end reports false, yet the commands and button read before
        // the non-matching Device were still added.
        QTest::newRow("read even when no model matches") << 0x0099 << false << QStringList{"0100"};
    }

    void sectionsOutsideAnyDevice()
    {
        QFETCH(int, wanted);
        QFETCH(bool, found);
        QFETCH(QStringList, codes);
        const QByteArray content
            = "<Config>\n"
              "<Commands><Command code=\"0100\"/></Commands>\n"
              "<Buttons><Button name=\"tec\" code=\"0A1A\" onCommand=\"2\" "
              "offCommand=\"10\"/></Buttons>\n"
              "<Device id=\"0016\"><Commands><Command code=\"0200\"/></Commands></Device>\n"
              "</Config>\n";
        DeviceLoad l;
        l.load(content, ushort(wanted));
        QVERIFY(l.endedWith(found));
        QCOMPARE(l.device.commands.keys(), codes);
        QVERIFY(l.device.hasTec);
    }

    void readingEndsAtTheConfigEndTag()
    {
        // Anything after the root's end tag is never reached, so it cannot spoil the reading.
        DeviceLoad l;
        // The matching Device after the root end tag is never reached, so the reading reports not
        // found.
        l.load("<Config><Device id=\"0017\"/></Config>\n<Device id=\"0016\"/>", 0x0016);
        QVERIFY(l.endedWith(false));
    }

    // --- Content ----------------------------------------------------------------------------

    void content()
    {
        // Of two Image elements the later wins; Description resolves both an entity and a
        // character reference; Link is found inside a wrapper element.
        const QByteArray body = "<Content>\n"
                                "<Image>first.png</Image><Image>tld.png</Image>\n"
                                "<Description>Laser &amp; TEC &#x41;</Description>\n"
                                "<Wrapper><Link>https://www.drivant.example/x</Link></Wrapper>\n"
                                "</Content>";
        DeviceLoad l;
        // The preset image shows that Image overwrites the field instead of keeping the earlier
        // value.
        l.device.image = QStringLiteral("old");
        l.load(descriptionFile(body));
        QVERIFY(l.endedWith(true));
        QCOMPARE(l.device.image, QStringLiteral("tld.png"));
        QCOMPARE(l.device.description, QStringLiteral("Laser & TEC A"));
        QCOMPARE(l.device.link, QStringLiteral("https://www.drivant.example/x"));
    }

    void contentChildAbsentLeavesFieldAsItWas()
    {
        DeviceLoad l;
        // Description and Link start empty in a new device and stay empty when their elements are
        // absent.
        l.load(descriptionFile("<Content><Image>a.png</Image></Content>"));
        QVERIFY(l.endedWith(true));
        QCOMPARE(l.device.image, QStringLiteral("a.png"));
        QVERIFY(l.device.description.isEmpty());
        QVERIFY(l.device.link.isEmpty());
    }

    // --- Commands ---------------------------------------------------------------------------

    void commandAttributes_data()
    {
        QTest::addColumn<QByteArray>("attributes");
        QTest::addColumn<int>("interval");
        QTest::addColumn<double>("divider");
        QTest::addColumn<bool>("isSigned");
        QTest::addColumn<bool>("isTemperature");
        QTest::addColumn<QString>("unitText");

        // The degree sign that the unit text uses in place of (deg).
        const QString deg = QString(QChar(0x00B0));
        QTest::newRow("defaults") << QByteArray() << 1 << 1.0 << false << false << QString();
        // An interval of 0 is read as 1.
        QTest::newRow("interval 0")
            << QByteArray("interval=\"0\"") << 1 << 1.0 << false << false << QString();
        QTest::newRow("interval 50")
            << QByteArray("interval=\"50\"") << 50 << 1.0 << false << false << QString();
        // An interval above 100 is capped at 100.
        QTest::newRow("interval 101")
            << QByteArray("interval=\"101\"") << 100 << 1.0 << false << false << QString();
        // Only the low 8 bits are kept: 300 - 256 = 44, which is nonzero and below the cap, so it
        // stands.
        QTest::newRow("interval 300 keeps low 8 bits")
            << QByteArray("interval=\"300\"") << 44 << 1.0 << false << false << QString();
        // 256 keeps low bits of 0, which then becomes 1 like a written 0, so the cut to 8 bits
        // comes before the zero check.
        QTest::newRow("interval 256")
            << QByteArray("interval=\"256\"") << 1 << 1.0 << false << false << QString();
        // An interval that does not convert is read as 1 as well.
        QTest::newRow("interval xyz")
            << QByteArray("interval=\"xyz\"") << 1 << 1.0 << false << false << QString();
        QTest::newRow("divider 100")
            << QByteArray("divider=\"100\"") << 1 << 100.0 << false << false << QString();
        QTest::newRow("divider 0.5 with a point")
            << QByteArray("divider=\"0.5\"") << 1 << 0.5 << false << false << QString();
        QTest::newRow("divider 1e3")
            << QByteArray("divider=\"1e3\"") << 1 << 1000.0 << false << false << QString();
        // A divider that does not convert, or one out of 0.001 to 1000000, is named and read as
        // 1: the hostile-values test has them.
        QTest::newRow("divider 0.001")
            << QByteArray("divider=\"0.001\"") << 1 << 0.001 << false << false << QString();
        QTest::newRow("divider 1000000")
            << QByteArray("divider=\"1000000\"") << 1 << 1000000.0 << false << false << QString();
        // isSigned is checked for presence, not for its value: empty, no and false all make the
        // register signed.
        QTest::newRow("isSigned empty")
            << QByteArray("isSigned=\"\"") << 1 << 1.0 << true << false << QString();
        QTest::newRow("isSigned no")
            << QByteArray("isSigned=\"no\"") << 1 << 1.0 << true << false << QString();
        QTest::newRow("isSigned false")
            << QByteArray("isSigned=\"false\"") << 1 << 1.0 << true << false << QString();
        QTest::newRow("isTemperature empty") << QByteArray("isTemperature=\"\" unit=\"(deg)\"") << 1
                                             << 1.0 << false << true << QString(deg + "C");
        // Without isTemperature only the (deg) is replaced, and the C written after it is kept.
        QTest::newRow("unit (deg)C")
            << QByteArray("unit=\"(deg)C\"") << 1 << 1.0 << false << false << QString(deg + "C");
        // Every (deg) in the unit is replaced, not just the first.
        QTest::newRow("unit twice (deg)") << QByteArray("unit=\"(deg)/(deg)\"") << 1 << 1.0 << false
                                          << false << QString(deg + "/" + deg);
        // The replacement is case-sensitive: (DEG) stays as written.
        QTest::newRow("unit (DEG) stays") << QByteArray("unit=\"(DEG)\"") << 1 << 1.0 << false
                                          << false << QStringLiteral("(DEG)");
        QTest::newRow("unit mA") << QByteArray("unit=\"mA\"") << 1 << 1.0 << false << false
                                 << QStringLiteral("mA");
        // The unknown attribute is ignored, and isTemperature together with unit (deg) gives the
        // degree sign followed by the settings symbol.
        QTest::newRow("all together")
            << QByteArray("divider=\"100\" interval=\"3\" isSigned=\"1\" isTemperature=\"1\" "
                          "unit=\"(deg)\" unknownAttribute=\"x\"")
            << 3 << 100.0 << true << true << QString(deg + "C");
    }

    void commandAttributes()
    {
        QFETCH(QByteArray, attributes);
        QFETCH(int, interval);
        QFETCH(double, divider);
        QFETCH(bool, isSigned);
        QFETCH(bool, isTemperature);
        QFETCH(QString, unitText);
        DeviceLoad l;
        // The code is written in mixed case, and the text inside the element is ignored.
        l.load(descriptionFile("<Commands><Command code=\"0a1B\" " + attributes
                               + ">ignored text</Command></Commands>"));
        QVERIFY(l.endedWith(true));
        // The code in upper case, as the device reads it and its replies carry it.
        QCOMPARE(l.device.commands.keys(), QStringList{"0A1B"});
        Command *c = l.device.commands.value("0A1B");
        QVERIFY(c);
        QCOMPARE(c->code(), QStringLiteral("0A1B"));
        QCOMPARE(int(c->pollInterval()), interval);
        QCOMPARE(c->divider(), divider);
        QCOMPARE(c->isTemperature(), isTemperature);
        QCOMPARE(c->unitText(), unitText);
        // Before the first reply a signed register reads -1, an unsigned one 65535.
        QCOMPARE(c->rawValue(), isSigned ? -1 : 65535);
        // Commands are created without a QObject parent, so nothing else deletes them when the
        // reader goes.
        QVERIFY(c->parent() == nullptr);
    }

    void commandsInWrappersAreRead()
    {
        DeviceLoad l;
        // Commands are found inside a wrapper element, and even nested inside another Command.
        l.load(descriptionFile(
            "<Commands><Group><Command code=\"0100\"/></Group>"
            "<Command code=\"0200\"><Command code=\"0300\"/></Command></Commands>"));
        QVERIFY(l.endedWith(true));
        QCOMPARE(l.device.commands.keys(), (QStringList{"0100", "0200", "0300"}));
    }

    void commandWithoutCodeIsLogged()
    {
        const QByteArray body = "<Commands>\n"               // line 5
                                "<Command divider=\"1\"/>\n" // line 6
                                "<Command code=\"\"/>\n"     // line 7
                                "<Command code=\"0100\"/>\n" // line 8
                                "</Commands>";
        DeviceLoad l;
        l.load(descriptionFile(body));
        QVERIFY(l.endedWith(true));
        // A Command with no code attribute, or with an empty code, is logged with its line and
        // skipped; nothing follows the colon in the log text.
        QCOMPARE(l.recorder.logs,
                 (QStringList{"[INFO][xmlReader] Parse incorrect command. Line number 6: ",
                              "[INFO][xmlReader] Parse incorrect command. Line number 7: "}));
        QCOMPARE(l.device.commands.keys(), QStringList{"0100"});
        // The log lines come before the end signal.
        QCOMPARE(l.recorder.events.last(), QStringLiteral("end: true"));
    }

    // The later register of a code stands for everything in the description: a limit, a
    // calibration coefficient and a control made while the earlier one stood end on it, and the
    // earlier one waits for the unload.
    void laterCommandOfTheSameCodeReplacesTheEarlierEverywhere()
    {
        const QByteArray body = "<Commands><Command code=\"0100\" unit=\"A\"/>"
                                "<Command code=\"0101\" divider=\"10\"/>"
                                "<Command code=\"0102\" divider=\"10\"/></Commands>"
                                "<Limits><Limit limitCode=\"0100\" minCode=\"0101\" "
                                "maxCode=\"0102\">L</Limit></Limits>"
                                "<CalibrationKoefs><Calibrate code=\"0100\" min=\"0\" "
                                "max=\"1\">C</Calibrate></CalibrationKoefs>"
                                "<ParamControls><Param min=\"0101\" max=\"0102\" "
                                "value=\"0100\">P</Param></ParamControls>"
                                "<Commands><Command code=\"0100\" unit=\"V\" "
                                "divider=\"10\"/></Commands>";
        DeviceLoad l;
        l.load(descriptionFile(body));
        QVERIFY(l.endedWith(true));
        // Still three commands: the second 0100 takes the first one's place in the map, and the
        // first one moves to replacedCommands.
        QCOMPARE(l.device.commands.size(), 3);
        Command *standing = l.device.commands.value("0100");
        QCOMPARE(standing->unitText(), QStringLiteral("V"));
        QCOMPARE(l.device.replacedCommands.size(), 1);
        QCOMPARE(l.device.replacedCommands.first()->unitText(), QStringLiteral("A"));
        QCOMPARE(l.device.limits.size(), 1);
        // The limit's first register is its limitCode, now pointing at the standing command.
        QCOMPARE(l.device.limits.first()->registers().value(0), standing);
        QCOMPARE(l.device.calibrations.size(), 1);
        QCOMPARE(l.device.calibrations.first().command, standing);
        QCOMPARE(l.device.paramControls.size(), 1);
        // The control shows the set-point in the standing register's unit.
        auto *setPoint = l.device.paramControls.first()->bigForm()->findChild<QLabel *>(
            QStringLiteral("currValueUnitLabel"));
        QVERIFY(setPoint);
        QVERIFY2(setPoint->text().endsWith(QLatin1Char('V')), qPrintable(setPoint->text()));
    }

    // --- Limits -----------------------------------------------------------------------------

    void limits_data()
    {
        QTest::addColumn<QByteArray>("limit");
        QTest::addColumn<bool>("made");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        // Registers 0101 and 0102 hold 5 and 95; the fixed values are 10 and 90.
        QTest::newRow("code and code")
            << QByteArray("limitCode=\"0100\" minCode=\"0101\" maxCode=\"0102\"") << true << 5.0
            << 95.0;
        QTest::newRow("code and value")
            << QByteArray("limitCode=\"0100\" minCode=\"0101\" maxValue=\"90\"") << true << 5.0
            << 90.0;
        QTest::newRow("value and code")
            << QByteArray("limitCode=\"0100\" minValue=\"10\" maxCode=\"0102\"") << true << 10.0
            << 95.0;
        QTest::newRow("value and value")
            << QByteArray("limitCode=\"0100\" minValue=\"10\" maxValue=\"90\"") << true << 10.0
            << 90.0;
        // A minCode takes precedence over a minValue when both are given.
        QTest::newRow("minCode, minValue and maxValue")
            << QByteArray("limitCode=\"0100\" minCode=\"0101\" minValue=\"10\" maxValue=\"90\"")
            << true << 5.0 << 90.0;
        QTest::newRow("code wins over value on both")
            << QByteArray("limitCode=\"0100\" minCode=\"0101\" minValue=\"10\" maxCode=\"0102\" "
                          "maxValue=\"90\"")
            << true << 5.0 << 95.0;
        QTest::newRow("equal fixed values")
            << QByteArray("limitCode=\"0100\" minValue=\"90\" maxValue=\"90\"") << true << 90.0
            << 90.0;
        // An unknown minCode drops the whole limit, even though minValue could have served as the
        // bound; there is no fallback.
        QTest::newRow("unknown minCode, no fallback to minValue")
            << QByteArray("limitCode=\"0100\" minCode=\"0999\" minValue=\"10\" maxValue=\"90\"")
            << false << 0.0 << 0.0;
        QTest::newRow("unknown maxCode, no fallback to maxValue")
            << QByteArray("limitCode=\"0100\" minValue=\"10\" maxCode=\"0999\" maxValue=\"90\"")
            << false << 0.0 << 0.0;
        // A limit needs both a lower and an upper bound, each from a code or a value.
        QTest::newRow("no lower bound")
            << QByteArray("limitCode=\"0100\" maxValue=\"90\"") << false << 0.0 << 0.0;
        QTest::newRow("no upper bound")
            << QByteArray("limitCode=\"0100\" minValue=\"10\"") << false << 0.0 << 0.0;
        QTest::newRow("no limitCode")
            << QByteArray("minValue=\"10\" maxValue=\"90\"") << false << 0.0 << 0.0;
        QTest::newRow("unknown limitCode")
            << QByteArray("limitCode=\"0999\" minValue=\"10\" maxValue=\"90\"") << false << 0.0
            << 0.0;
    }

    void limits()
    {
        QFETCH(QByteArray, limit);
        QFETCH(bool, made);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        DeviceLoad l;
        // The limit text, with its entity resolved, becomes the limit's name.
        l.load(descriptionFile(standardCommands() + "<Limits><Limit " + limit
                               + ">Current &amp; limit</Limit></Limits>"));
        QVERIFY(l.endedWith(true));
        // Rejected limits are dropped without a log line.
        QVERIFY(l.recorder.logs.isEmpty());
        QCOMPARE(l.device.limits.size(), made ? 1 : 0);
        if (!made)
            return;
        // The raw values are set after the load and the bounds then follow them, so a limit reads
        // its code bounds when asked, not when the file is read.
        l.device.commands.value("0101")->setRawValue(5);
        l.device.commands.value("0102")->setRawValue(95);
        DeviceLimit *d = l.device.limits.first();
        QCOMPARE(d->name(), QStringLiteral("Current & limit"));
        QCOMPARE(d->code(), QStringLiteral("0100"));
        QCOMPARE(d->minimum(), minimum);
        QCOMPARE(d->maximum(), maximum);
    }

    void limitsKeepDocumentOrder()
    {
        DeviceLoad l;
        // Limits from two sections, one of them inside a wrapper, keep file order: B before A.
        l.load(descriptionFile(standardCommands()
                               + "<Limits><Limit limitCode=\"0100\" minValue=\"1\" maxValue=\"2\">B"
                                 "</Limit></Limits><Limits><Group><Limit limitCode=\"0101\" "
                                 "minValue=\"1\" maxValue=\"2\">A</Limit></Group></Limits>"));
        QVERIFY(l.endedWith(true));
        QCOMPARE(l.device.limits.size(), 2);
        QCOMPARE(l.device.limits.at(0)->name(), QStringLiteral("B"));
        QCOMPARE(l.device.limits.at(1)->name(), QStringLiteral("A"));
    }

    // --- CalibrationKoefs -------------------------------------------------------------------

    void calibrations_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<QString>("log");
        // The entry sits on the seventh line of the file, so a rejected entry is logged with that
        // line.
        const QString logLine7
            = QStringLiteral("[INFO][xmlReader] Incorrect calibrate tag. Line 7 : ");
        QTest::newRow("complete") << QByteArray(
            "<Calibrate code=\"0100\" min=\"0.5\" max=\"1.5\">Gain</Calibrate>")
                                  << true << 0.5 << 1.5 << QString();
        // 1e-2 and 0.01 are the same value, so a range whose min equals its max is accepted.
        QTest::newRow("range of one value")
            << QByteArray("<Calibrate code=\"0100\" min=\"1e-2\" max=\"0.01\">Gain</Calibrate>")
            << true << 0.01 << 0.01 << QString();
        // A missing min, max or code, or an unknown register, rejects the entry with the same log
        // line.
        QTest::newRow("no max although the register exists")
            << QByteArray("<Calibrate code=\"0100\" min=\"1\">Gain</Calibrate>") << false << 0.0
            << 0.0 << logLine7;
        QTest::newRow("no min") << QByteArray("<Calibrate code=\"0100\" max=\"1\">Gain</Calibrate>")
                                << false << 0.0 << 0.0 << logLine7;
        QTest::newRow("no code") << QByteArray("<Calibrate min=\"0\" max=\"1\">Gain</Calibrate>")
                                 << false << 0.0 << 0.0 << logLine7;
        QTest::newRow("unknown register")
            << QByteArray("<Calibrate code=\"0999\" min=\"0\" max=\"1\">Gain</Calibrate>") << false
            << 0.0 << 0.0 << logLine7;
        QTest::newRow("logged at the end tag's line")
            << QByteArray("<Calibrate code=\"0100\"\n min=\"1\">\nGain\n</Calibrate>") << false
            << 0.0 << 0.0
            << QStringLiteral("[INFO][xmlReader] Incorrect calibrate tag. Line 10 : ");
    }

    void calibrations()
    {
        QFETCH(QByteArray, entry);
        QFETCH(bool, accepted);
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(QString, log);
        const QByteArray body = standardCommands() + "\n" // line 5
                                + "<CalibrationKoefs>\n"  // line 6
                                + entry + "\n"            // line 7
                                + "</CalibrationKoefs>";
        DeviceLoad l;
        l.load(descriptionFile(body));
        QVERIFY(l.endedWith(true));
        QCOMPARE(l.recorder.logs, log.isEmpty() ? QStringList() : QStringList{log});
        QCOMPARE(l.device.calibrations.size(), accepted ? 1 : 0);
        if (!accepted)
            return;
        const calibration_t &c = l.device.calibrations.first();
        QCOMPARE(c.command, l.device.commands.value("0100"));
        QCOMPARE(c.name, QStringLiteral("Gain"));
        QCOMPARE(c.min, min);
        QCOMPARE(c.max, max);
    }

    // --- ParamControls ----------------------------------------------------------------------

    void params_data()
    {
        QTest::addColumn<QByteArray>("param");
        QTest::addColumn<bool>("made");
        // A Param is made when real names a register, which gives a display, or when min, max and
        // value all name registers.
        QTest::newRow("min, max, value and real")
            << QByteArray("min=\"0101\" max=\"0102\" value=\"0100\" real=\"0103\"") << true;
        QTest::newRow("min, max and value")
            << QByteArray("min=\"0101\" max=\"0102\" value=\"0100\"") << true;
        QTest::newRow("real only, display") << QByteArray("real=\"0103\"") << true;
        QTest::newRow("value and real") << QByteArray("value=\"0100\" real=\"0103\"") << true;
        // An unknown real does not matter when min, max and value are all known.
        QTest::newRow("unknown real, full set")
            << QByteArray("min=\"0101\" max=\"0102\" value=\"0100\" real=\"0999\"") << true;
        // Without a usable real, a value that names no register rejects the control.
        QTest::newRow("value naming no register")
            << QByteArray("min=\"0101\" max=\"0102\" value=\"0999\"") << false;
        QTest::newRow("min missing") << QByteArray("max=\"0102\" value=\"0100\"") << false;
        QTest::newRow("real naming no register") << QByteArray("real=\"0999\"") << false;
        QTest::newRow("no attributes") << QByteArray() << false;
    }

    void params()
    {
        QFETCH(QByteArray, param);
        QFETCH(bool, made);
        DeviceLoad l;
        l.load(descriptionFile(paramCommands() + "<ParamControls><Param " + param
                               + ">Current</Param></ParamControls>"));
        QVERIFY(l.endedWith(true));
        // Rejected Params are dropped without a log line.
        QVERIFY(l.recorder.logs.isEmpty());
        QCOMPARE(l.device.paramControls.size(), made ? 1 : 0);
        if (made) {
            QVERIFY(l.device.paramControls.first());
            // Controls are created without a QObject parent.
            QVERIFY(l.device.paramControls.first()->parent() == nullptr);
        }
    }

    void paramsKeepDocumentOrder()
    {
        DeviceLoad l;
        // The middle Param names no register and is dropped; the two others keep file order.
        l.load(descriptionFile(paramCommands()
                               + "<ParamControls><Param real=\"0103\">A</Param>"
                                 "<Param real=\"0999\">dropped</Param>"
                                 "<Param min=\"0101\" max=\"0102\" value=\"0100\">B</Param>"
                                 "</ParamControls>"));
        QVERIFY(l.endedWith(true));
        QCOMPARE(l.device.paramControls.size(), 2);
        QVERIFY(l.device.paramControls.at(0) != l.device.paramControls.at(1));
    }

    // --- Leds -------------------------------------------------------------------------------

    void ledGroups_data()
    {
        QTest::addColumn<QByteArray>("leds");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QList<int>>("maskCounts");
        QTest::addColumn<QStringList>("logs");
        // Each LedMask inside a Led adds one condition to that group.
        QTest::newRow("one group, two conditions")
            << QByteArray("<Led label=\"Error\"><LedMask code=\"0100\" mask=\"1\">A</LedMask>"
                          "<LedMask code=\"0101\" mask=\"2\">B</LedMask></Led>")
            << QStringList{"Error"} << QList<int>{2} << QStringList();
        // An empty label drops the group silently, while a missing label is logged with the line
        // of the Led tag.
        QTest::newRow("empty label dropped without a log line")
            << QByteArray("<Led label=\"\"><LedMask code=\"0100\"/></Led>") << QStringList()
            << QList<int>() << QStringList();
        QTest::newRow("absent label dropped with a log line")
            << QByteArray("\n<Led>\n<LedMask code=\"0100\"/></Led>") << QStringList()
            << QList<int>() << QStringList{"[INFO][xmlReader] Some led has no label. Line 6: "};
        // A group with no conditions is still kept.
        QTest::newRow("group without conditions kept")
            << QByteArray("<Led label=\"Idle\"/>") << QStringList{"Idle"} << QList<int>{0}
            << QStringList();
        // A condition that names an unknown register is dropped while the group stays.
        QTest::newRow("unknown register drops the condition")
            << QByteArray("<Led label=\"L\"><LedMask code=\"0999\"/><LedMask code=\"0100\"/></Led>")
            << QStringList{"L"} << QList<int>{1} << QStringList();
        // A condition without a code is dropped as well.
        QTest::newRow("no code drops the condition")
            << QByteArray("<Led label=\"L\"><LedMask mask=\"1\"/></Led>") << QStringList{"L"}
            << QList<int>{0} << QStringList();
        // LedMask elements outside any Led add nothing, whether they come before or after the
        // group.
        QTest::newRow("LedMask outside a Led ignored")
            << QByteArray("<LedMask code=\"0100\">x</LedMask><Led label=\"L\"/>"
                          "<LedMask code=\"0100\">y</LedMask>")
            << QStringList{"L"} << QList<int>{0} << QStringList();
        // A Led inside a Led (inner kept, outer discarded) is named: the hostile-values test.
        QTest::newRow("nested Led without a label outside")
            << QByteArray("<Led label=\"\"><LedMask code=\"0100\"/>"
                          "<Led label=\"Inner\"><LedMask code=\"0101\"/></Led>"
                          "<LedMask code=\"0102\"/></Led><Led label=\"Next\"/>")
            << QStringList{"Inner", "Next"} << QList<int>{1, 0} << QStringList();
        // Conditions are found inside wrappers within a Led.
        QTest::newRow("conditions in wrappers")
            << QByteArray("<Led label=\"W\"><Group><LedMask code=\"0100\"/></Group></Led>")
            << QStringList{"W"} << QList<int>{1} << QStringList();
        // Groups keep file order, and repeated labels are kept.
        QTest::newRow("groups in document order")
            << QByteArray("<Led label=\"B\"/><Led label=\"A\"/><Led label=\"B\"/>")
            << QStringList{"B", "A", "B"} << QList<int>{0, 0, 0} << QStringList();
    }

    void ledGroups()
    {
        QFETCH(QByteArray, leds);
        QFETCH(QStringList, labels);
        QFETCH(QList<int>, maskCounts);
        QFETCH(QStringList, logs);
        DeviceLoad l;
        // standardCommands() is on line 5, <Leds> opens on line 5 too.
        l.load(descriptionFile(standardCommands() + "<Leds>" + leds + "</Leds>"));
        QVERIFY(l.endedWith(true));
        QCOMPARE(l.recorder.logs, logs);
        QStringList gotLabels;
        QList<int> gotCounts;
        for (const leds_t &led : qAsConst(l.device.leds)) {
            gotLabels << led.label;
            gotCounts << led.masks.size();
        }
        QCOMPARE(gotLabels, labels);
        QCOMPARE(gotCounts, maskCounts);
    }

    void ledMaskValues_data()
    {
        QTest::addColumn<QByteArray>("attributes");
        QTest::addColumn<int>("mask");
        QTest::addColumn<QColor>("maskColor");
        QTest::addColumn<QColor>("defaultColor");
        // Without attributes the mask is 0, the mask colour is green and the default colour is
        // #171717.
        QTest::newRow("defaults") << QByteArray() << 0 << QColor(Qt::green) << QColor("#171717");
        // The mask is read as hex: 8001 gives 0x8001.
        QTest::newRow("hex mask") << QByteArray("mask=\"8001\"") << 0x8001 << QColor(Qt::green)
                                  << QColor("#171717");
        // A written mask past 16 bits, of no bit or that does not convert is named and its
        // condition left out: the hostile-values test has them.
        QTest::newRow("mask with a 0x prefix")
            << QByteArray("mask=\"0x0002\"") << 0x0002 << QColor(Qt::green) << QColor("#171717");
        // Colours are read from names and from #rrggbb strings.
        QTest::newRow("named colours") << QByteArray("maskColor=\"red\" defaultColor=\"#203040\"")
                                       << 0 << QColor(Qt::red) << QColor(0x20, 0x30, 0x40);
        // An unknown or empty colour name leaves an invalid colour rather than the default.
        QTest::newRow("unknown colour names")
            << QByteArray("maskColor=\"nocolour\" defaultColor=\"\"") << 0 << QColor() << QColor();
    }

    void ledMaskValues()
    {
        QFETCH(QByteArray, attributes);
        QFETCH(int, mask);
        QFETCH(QColor, maskColor);
        QFETCH(QColor, defaultColor);
        DeviceLoad l;
        // Code 0700 must be one of the standard registers, since conditions with unknown codes are
        // dropped; the entities in the text are resolved into the message.
        l.load(descriptionFile(standardCommands() + "<Leds><Led label=\"L\"><LedMask code=\"0700\" "
                               + attributes + ">Over &lt;limit&gt;</LedMask></Led></Leds>"));
        QVERIFY(l.endedWith(true));
        QCOMPARE(l.device.leds.size(), 1);
        QCOMPARE(l.device.leds.first().masks.size(), 1);
        const ledMask_t &m = l.device.leds.first().masks.first();
        QCOMPARE(m.code, QStringLiteral("0700"));
        QCOMPARE(int(m.mask), mask);
        QCOMPARE(m.maskColor.isValid(), maskColor.isValid());
        if (maskColor.isValid())
            QCOMPARE(m.maskColor, maskColor);
        QCOMPARE(m.defaultColor.isValid(), defaultColor.isValid());
        if (defaultColor.isValid())
            QCOMPARE(m.defaultColor, defaultColor);
        QCOMPARE(m.message, QStringLiteral("Over <limit>"));
    }

    // --- BinaryOptions ----------------------------------------------------------------------

    void binaryOptions_data()
    {
        QTest::addColumn<QByteArray>("attributes");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("onCommand");
        QTest::addColumn<QString>("offCommand");
        QTest::addColumn<uint>("mask");
        QTest::newRow("complete") << QByteArray(
            "code=\"0700\" onCommand=\"8004\" offCommand=\"4004\" mask=\"0004\"")
                                  << "0700"
                                  << "8004"
                                  << "4004" << 0x0004u;
        QTest::newRow("no mask") << QByteArray("code=\"0700\" onCommand=\"1\" offCommand=\"0\"")
                                 << "0700"
                                 << "1"
                                 << "0" << 0u;
        QTest::newRow("all 16 bits")
            << QByteArray("code=\"0701\" onCommand=\"1\" offCommand=\"0\" mask=\"FFFF\"") << "0701"
            << "1"
            << "0" << 0xFFFFu;
        // Unlike a Button's mask, a CheckBox mask keeps bits above 16: 0x10004 stays 0x10004.
        QTest::newRow("bits past 16 kept")
            << QByteArray("code=\"0700\" onCommand=\"8004\" offCommand=\"4004\" mask=\"10004\"")
            << "0700"
            << "8004"
            << "4004" << 0x10004u;
        // The code is turned to upper case, while the on and off commands are kept as written.
        QTest::newRow("code in lower case")
            << QByteArray("code=\"0a1a\" onCommand=\"8004\" offCommand=\"4004\" mask=\"0\"")
            << "0A1A"
            << "8004"
            << "4004" << 0u;
        // A code that names no register is kept as it is.
        QTest::newRow("register not looked up")
            << QByteArray("code=\"0999\" onCommand=\"1\" offCommand=\"0\"") << "0999"
            << "1"
            << "0" << 0u;
    }

    void binaryOptions()
    {
        QFETCH(QByteArray, attributes);
        QFETCH(QString, code);
        QFETCH(QString, onCommand);
        QFETCH(QString, offCommand);
        QFETCH(uint, mask);
        DeviceLoad l;
        // Placed before Commands on purpose: options are not checked against the registers.
        l.load(descriptionFile("<BinaryOptions><CheckBox " + attributes
                               + ">External &amp; modulation</CheckBox></BinaryOptions>"
                               + standardCommands()));
        QVERIFY(l.endedWith(true));
        QCOMPARE(l.device.binaryOptions.size(), 1);
        const binaryOption_t &o = l.device.binaryOptions.first();
        QCOMPARE(o.code, code);
        QCOMPARE(o.onCommand, onCommand);
        QCOMPARE(o.offCommand, offCommand);
        QCOMPARE(o.mask, mask);
        QCOMPARE(o.text, QStringLiteral("External & modulation"));
        QVERIFY(o.checkBox);
        // Each option gets its own check box without a parent, labelled with the option text and
        // styled without a border.
        QCOMPARE(o.checkBox->text(), o.text);
        QCOMPARE(o.checkBox->styleSheet(), QStringLiteral("border: none;"));
        QVERIFY(o.checkBox->parent() == nullptr);
    }

    void binaryOptionsKeepDocumentOrder()
    {
        DeviceLoad l;
        const QByteArray box = "<CheckBox code=\"0700\" onCommand=\"1\" offCommand=\"0\">";
        l.load(descriptionFile("<BinaryOptions>" + box + "B</CheckBox>" + box + "A</CheckBox>" + box
                               + "B</CheckBox></BinaryOptions>"));
        QVERIFY(l.endedWith(true));
        QStringList texts;
        for (const binaryOption_t &o : qAsConst(l.device.binaryOptions))
            texts << o.text;
        QCOMPARE(texts, (QStringList{"B", "A", "B"}));
        // The repeated text B still gets a separate check box for each entry.
        QVERIFY(l.device.binaryOptions.at(0).checkBox != l.device.binaryOptions.at(2).checkBox);
    }

    // --- Buttons ----------------------------------------------------------------------------

    void buttons_data()
    {
        QTest::addColumn<QByteArray>("buttons");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("hasLaser");
        QTest::addColumn<bool>("hasTec");
        // The two buttons the window sends need a register and both values.
        const QByteArray laser
            = "<Button name=\"laser\" code=\"0700\" onCommand=\"0002\" offCommand=\"0010\"/>";
        const QByteArray tec
            = "<Button name=\"tec\" code=\"0A1A\" onCommand=\"0002\" offCommand=\"0010\"/>";
        QTest::newRow("laser") << laser << QStringList{"laser"} << true << false;
        QTest::newRow("tec") << tec << QStringList{"tec"} << false << true;
        // Names are case-sensitive, so Laser and TEC are kept as buttons but set neither flag.
        QTest::newRow("Laser with capital L")
            << QByteArray("<Button name=\"Laser\"/><Button name=\"TEC\"/>")
            << QStringList{"Laser", "TEC"} << false << false;
        // A button without a name is stored under noname, and one with an empty name under the
        // empty string.
        QTest::newRow("no name") << QByteArray("<Button code=\"0700\"/>") << QStringList{"noname"}
                                 << false << false;
        QTest::newRow("empty name")
            << QByteArray("<Button name=\"\"/>") << QStringList{""} << false << false;
        // The keys come out as laser before tec, although tec is written first, and both flags are
        // set.
        QTest::newRow("both") << tec + laser << QStringList{"laser", "tec"} << true << true;
    }

    void buttons()
    {
        QFETCH(QByteArray, buttons);
        QFETCH(QStringList, names);
        QFETCH(bool, hasLaser);
        QFETCH(bool, hasTec);
        DeviceLoad l;
        l.load(descriptionFile("<Buttons>" + buttons + "</Buttons>"));
        QVERIFY(l.endedWith(true));
        QCOMPARE(l.device.buttons.keys(), names);
        QCOMPARE(l.device.hasLaser, hasLaser);
        QCOMPARE(l.device.hasTec, hasTec);
    }

    void buttonValues()
    {
        DeviceLoad l;
        l.load(descriptionFile(
            "<Buttons><Button name=\"laser\" code=\"0700\" onCommand=\"1\" offCommand=\"2\" "
            "mask=\"3\"/><Button name=\"laser\" code=\"0701\" onCommand=\"0002\" "
            "offCommand=\"0010\" mask=\"10002\">text ignored</Button><Button "
            "name=\"x\"/></Buttons>"));
        QVERIFY(l.endedWith(true));
        // Three buttons give two entries: the two buttons named laser share one key, and the later
        // one wins.
        QCOMPARE(l.device.buttons.size(), 2);
        const button_t b = l.device.buttons.value("laser");
        QCOMPARE(b.code, QStringLiteral("0701"));
        QCOMPARE(b.onCommand, QStringLiteral("0002"));
        QCOMPARE(b.offCommand, QStringLiteral("0010"));
        // A Button's mask keeps only 16 bits: 0x10002 becomes 0x0002.
        QCOMPARE(b.mask, ushort(0x0002));
        const button_t x = l.device.buttons.value("x");
        QVERIFY(x.code.isEmpty() && x.onCommand.isEmpty() && x.offCommand.isEmpty());
        // A button with only a name gets empty texts and a zero mask.
        QCOMPARE(x.mask, ushort(0));
    }

    // --- order: registers first -------------------------------------------------------------

    void sectionsNeedCommandsBeforeThem_data()
    {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QStringList>("logsBefore");
        QTest::newRow("Limits") << QByteArray("<Limits><Limit limitCode=\"0100\" minValue=\"0\" "
                                              "maxValue=\"1\">L</Limit></Limits>")
                                << QStringList();
        // Only the calibration logs when its register is not known yet; the other sections drop
        // their entries silently.
        QTest::newRow("CalibrationKoefs")
            << QByteArray("<CalibrationKoefs><Calibrate code=\"0100\" min=\"0\" max=\"1\">C"
                          "</Calibrate></CalibrationKoefs>")
            << QStringList{"[INFO][xmlReader] Incorrect calibrate tag. Line 5 : "};
        QTest::newRow("ParamControls")
            << QByteArray("<ParamControls><Param real=\"0103\">P</Param></ParamControls>")
            << QStringList();
        QTest::newRow("LedMask") << QByteArray("<Leds><Led label=\"L\"><LedMask code=\"0100\"/>"
                                               "</Led></Leds>")
                                 << QStringList();
    }

    void sectionsNeedCommandsBeforeThem()
    {
        QFETCH(QByteArray, section);
        QFETCH(QStringList, logsBefore);
        // Counts everything that needs a register: limits, calibrations, controls and each LED
        // condition.
        auto entries = [](const device_t &d) {
            int conditions = 0;
            for (const leds_t &led : d.leds)
                conditions += led.masks.size();
            return d.limits.size() + d.calibrations.size() + d.paramControls.size() + conditions;
        };
        DeviceLoad before;
        // The section comes before the Commands, so its register is unknown and nothing is made.
        before.load(descriptionFile(section + standardCommands()));
        QVERIFY(before.endedWith(true));
        QCOMPARE(before.recorder.logs, logsBefore);
        QCOMPARE(entries(before.device), 0);
        DeviceLoad after;
        // The same section placed after the Commands makes exactly one entry.
        after.load(descriptionFile(standardCommands() + section));
        QVERIFY(after.endedWith(true));
        QVERIFY(after.recorder.logs.isEmpty());
        QCOMPARE(entries(after.device), 1);
    }

    // --- the reader adds, never empties -----------------------------------------------------

    void repeatedSectionsAddToTheSameDescription()
    {
        DeviceLoad l;
        l.load(descriptionFile(standardCommands()
                               + "<BinaryOptions><CheckBox code=\"0700\" onCommand=\"1\" "
                                 "offCommand=\"0\">A</CheckBox></BinaryOptions>"
                                 "<Leds><Led label=\"A\"/></Leds>"
                                 "<BinaryOptions><CheckBox code=\"0700\" onCommand=\"4\" "
                                 "offCommand=\"0\">B</CheckBox></BinaryOptions>"
                                 "<Leds><Led label=\"B\"/></Leds>"
                                 "<Commands><Command code=\"0200\"/></Commands>"));
        QVERIFY(l.endedWith(true));
        QCOMPARE(l.device.binaryOptions.size(), 2);
        QCOMPARE(l.device.leds.size(), 2);
        // The six standard commands plus 0200 from the later Commands section give seven.
        QCOMPARE(l.device.commands.size(), 7);
    }

    void aReceiverMayStartTheNextReading()
    {
        // The end signal is delivered inside the reading; a receiver that starts another one
        // (as a window reloading at once would) must not disturb the first one's end.
        const QString first = writeConfigFile(descriptionFile(standardCommands()), "first.xml");
        const QString second = writeConfigFile(
            descriptionFile("<Commands><Command code=\"0200\"/></Commands>"), "second.xml");
        xmlReader reader;
        ReaderRecorder recorder(&reader);
        device_t one;
        device_t two;
        bool started = false;
        // The second reading starts from inside the first one's end signal; the flag stops it
        // starting again when the second reading sends its own end.
        connect(&reader, &xmlReader::endOfLoadingConfig, this, [&] {
            if (started)
                return;
            started = true;
            reader.parseDeviceConfig(second, two, 0x0016);
        });
        reader.parseDeviceConfig(first, one, 0x0016);
        // Both end signals arrive, each carrying true, and each device holds only the commands of
        // its own file.
        QCOMPARE(recorder.events, (QStringList{"end: true", "end: true"}));
        QCOMPARE(one.commands.size(), 6);
        QCOMPARE(two.commands.keys(), QStringList{"0200"});
        // Both descriptions are cleared before the flush, so their commands are deleted first.
        clearDeviceDescription(one);
        clearDeviceDescription(two);
        flushDeferredDeletes(); // both file objects go here (AddressSanitizer sees a leak else)
    }

    void secondLoadAfterUnloadStartsFresh()
    {
        DeviceLoad l;
        const QByteArray content
            = descriptionFile(standardCommands()
                              + "<Buttons><Button name=\"laser\" code=\"0700\" onCommand=\"2\" "
                                "offCommand=\"10\"/></Buttons>");
        l.load(content);
        QVERIFY(l.endedWith(true));
        // A QPointer becomes null when its object is deleted, which shows that
        // clearDeviceDescription deletes the command.
        QPointer<Command> first(l.device.commands.value("0100"));
        clearDeviceDescription(l.device);
        QVERIFY(first.isNull());
        // Loading the same content into the cleared device gives the full set of commands and the
        // laser flag again.
        l.load(content);
        QVERIFY(l.endedWith(true));
        QCOMPARE(l.device.commands.size(), 6);
        QVERIFY(l.device.hasLaser);
    }
};

// QTEST_MAIN creates the application object and runs each private slot as one test.
QTEST_MAIN(tst_XmlReaderDevice)
#include "tst_xmlreader_device.moc"

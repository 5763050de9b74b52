/*
 * Drives the xmlReader over broken, odd, huge and randomly damaged configuration files and checks
 * both of its readings: the model-list reading through parseCommonConfig and the device
 * description load through DeviceLoad. Each case compares the events that ReaderRecorder captured
 * against an expected list, then checks the filled device_t with inconsistency(). That check walks
 * the registers, limits, calibrations, controls, check boxes, LEDs and buttons. init fixes the
 * temperature symbol before every test, and cleanup runs the deferred deletions so objects from
 * one case cannot reach the next. The damaged-sample test watches every created object through
 * QPointer to prove that the unload frees it.
 */
#include "readertestsupport.h"

#include "app/appsettings.h"
#include "app/plainfile.h"
#include "app/sharedconstants.h"
#include "device/command.h"
#include "device/devicelimit.h"
#include "device/linegrammar.h"
#include "tests/support/oddfiles.h"
#include "widgets/parametercontroller.h"

#include <QCheckBox>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QtTest>

// Bad configuration files: every one ends the reading with one clear outcome, keeps what was
// read before the fault, and leaves a description that unloads cleanly.
class tst_XmlReaderRobustness : public QObject
{
    Q_OBJECT

    static QString samplePath()
    {
        // Adjacent string literals join at compile time, so the path is the source directory macro
        // followed by the sample's relative path.
        return QStringLiteral(DRIVANT_SOURCE_DIR "/examples/TKRconfig.xml");
    }

    static QByteArray sample()
    {
        QFile file(samplePath());
        // qFatal stops the whole run: without the sample, the damaged-sample test would have
        // nothing to damage.
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read the sample configuration");
        return file.readAll();
    }

    // What the model-list reading signals for a file.
    static QStringList commonEvents(const QString &path)
    {
        // A fresh reader for each call, so no state from an earlier reading leaks in; the models
        // and bauds it fills are discarded and only the events are returned.
        xmlReader reader;
        ReaderRecorder recorder(&reader);
        QList<availableDev_t> models;
        QList<uint> bauds;
        reader.parseCommonConfig(path, models, bauds);
        // Deferred deletions are run before returning, so nothing this reading scheduled for
        // deletion survives into the next check.
        flushDeferredDeletes();
        return recorder.events;
    }

    // A description must hold only sound entries, whatever the file was like: checked after
    // every reading of a broken file.
    static QString inconsistency(const device_t &d)
    {
        // Collects every Command pointer, from the map and from replacedCommands, so one object
        // held in two places is caught, and so calibrations can be matched against either set.
        QSet<Command *> registers;
        for (auto it = d.commands.cbegin(); it != d.commands.cend(); ++it) {
            if (!it.value())
                return "null register";
            // Each key must equal its register's own code: a register with code "0100" stored
            // under "0200" fails here.
            if (it.value()->code() != it.key())
                return "register under a wrong code";
            if (registers.contains(it.value()))
                return "register held twice";
            registers.insert(it.value());
        }
        // Replaced registers must be disjoint from the live map and from each other; they are
        // added to the same set, so a repeat among them is caught too.
        for (Command *c : d.replacedCommands) {
            if (!c || registers.contains(c))
                return "replaced register also in the map, or null";
            registers.insert(c);
        }
        // A limit must be valid and must name a register that is in the live map, not one of the
        // replaced ones.
        for (DeviceLimit *limit : d.limits) {
            if (!limit || !limit->isValid() || !d.commands.contains(limit->code()))
                return "broken limit";
        }
        // Calibrations are matched against the combined set, so one pointing at a replaced
        // register still passes.
        for (const calibration_t &c : d.calibrations) {
            if (!registers.contains(c.command))
                return "calibration without its register";
        }
        QSet<ParameterController *> controls;
        for (ParameterController *p : d.paramControls) {
            if (!p || controls.contains(p))
                return "null or repeated parameter control";
            controls.insert(p);
        }
        QSet<QCheckBox *> boxes;
        for (const binaryOption_t &o : d.binaryOptions) {
            // The check box's shown text must equal the option's text, so the widget shows exactly
            // what the description holds.
            if (!o.checkBox || boxes.contains(o.checkBox) || o.checkBox->text() != o.text)
                return "broken option check box";
            boxes.insert(o.checkBox);
        }
        for (const leds_t &led : d.leds) {
            if (led.label.isEmpty())
                return "LED group without label";
            for (const ledMask_t &m : led.masks) {
                // LED conditions must refer to live register codes only.
                if (!d.commands.contains(m.code))
                    return "LED condition without its register";
            }
        }
        // The two flags must mirror whether the buttons map holds the matching entry, in both
        // directions.
        if (d.hasLaser != d.buttons.contains("laser") || d.hasTec != d.buttons.contains("tec"))
            return "button flags disagree with the buttons";
        // Every text that the window puts into a command fits one.
        for (const QString &code : d.commands.keys()) {
            if (!LineGrammar::isRegisterCode(code))
                return "register code that is none: " + code;
        }
        for (const binaryOption_t &o : d.binaryOptions) {
            if (!LineGrammar::isRegisterCode(o.code) || !LineGrammar::isValueText(o.onCommand)
                || !LineGrammar::isValueText(o.offCommand))
                return "check box that sends no command: " + o.text;
        }
        // For an absent name, value() gives a default button_t, which is why the command checks
        // apply only when contains() is true.
        for (const QString &name : {QStringLiteral("laser"), QStringLiteral("tec")}) {
            const button_t b = d.buttons.value(name);
            if (d.buttons.contains(name)
                && (!LineGrammar::isRegisterCode(b.code) || !LineGrammar::isValueText(b.onCommand)
                    || !LineGrammar::isValueText(b.offCommand)))
                return "button that sends no command: " + name;
        }
        // An empty string means the description is sound; callers compare against QString().
        return QString();
    }

private slots:
    // Every test starts from the same temperature symbol, whatever an earlier test left set.
    void init() { globalAppSettings.setTemperatureSymbol(QStringLiteral("C")); }
    void cleanup() { flushDeferredDeletes(); }

    void badFiles_data()
    {
        // deviceEvents are expected from the description load, commonEvents from the model-list
        // reading, and codes are the register keys the load must leave, in order.
        QTest::addColumn<QString>("kind"); // "file", "missing", "directory" or an odd file
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("deviceEvents");
        QTest::addColumn<QStringList>("commonEvents");
        QTest::addColumn<QStringList>("codes");

        const QString premature = QStringLiteral("Premature end of document.");
        // The model-list reading logs this whenever it read no baud rate, which is the case in
        // every row where that reading fails.
        const QString noBauds = QStringLiteral("log: [INFO][xmlReader] Bauds is empty!");
        const QByteArray list
            = "<Config>\n<CommonIDDevices><BaudRate value=\"9600\"/></CommonIDDevices>\n";

        // "<missing>" is a placeholder that badFiles replaces with the message naming the actual
        // path.
        QTest::newRow("missing file")
            << "missing" << QByteArray() << QStringList{"error: CONFIG: <missing>"}
            << QStringList{"error: CONFIG: <missing>"} << QStringList();
        // Neither a named pipe nor a link to an endless device stalls the reading, nor does a
        // file beyond any configuration fill the memory: they are refused before they open.
        const QString notPlain = QStringLiteral("error: CONFIG: \"<path>\" is not a plain file; "
                                                "it is not read");
        QTest::newRow("named pipe") << "fifo" << QByteArray() << QStringList{notPlain}
                                    << QStringList{notPlain} << QStringList();
        QTest::newRow("link to /dev/zero")
            << "endless device" << QByteArray() << QStringList{notPlain} << QStringList{notPlain}
            << QStringList();
        const QString tooLarge
            = QStringLiteral("error: CONFIG: \"<path>\" is larger than 64 MiB; it is not read");
        // Real description content is passed along, so that only the size keeps the file from
        // being read.
        QTest::newRow("larger than 64 MiB")
            << "too large" << descriptionFile(standardCommands()) << QStringList{tooLarge}
            << QStringList{tooLarge} << QStringList();
        QTest::newRow("directory in place of the file")
            << "directory" << QByteArray()
            << QStringList{"error: CONFIG: file to open is a directory"}
            << QStringList{"error: CONFIG: file to open is a directory"} << QStringList();
        // A failed model-list reading gives three events in this order: the parse error, the
        // empty-bauds log, then the false end.
        QTest::newRow("empty file")
            << "file" << QByteArray()
            << QStringList{"error: Error in config at line (1): " + premature}
            << QStringList{"error: Program CONFIG: " + premature, noBauds, "program end: false"}
            << QStringList();
        QTest::newRow("not XML")
            << "file" << QByteArray("TKRconfig\n")
            << QStringList{"error: Error in config at line (1): Start tag expected."}
            << QStringList{"error: Program CONFIG: Start tag expected.", noBauds,
                           "program end: false"}
            << QStringList();
        QTest::newRow("truncated inside the Device")
            << "file"
            << QByteArray(list
                          + "<Device id=\"0016\">\n<Commands><Command code=\"0100\"/></Commands>\n"
                            "<Leds><Led label=\"L\"><LedMask code=\"0100\"/>")
            << QStringList{"error: Error in config at line (5): " + premature}
            << QStringList{"program end: true"} << QStringList{"0100"};
        QTest::newRow("Device that never closes")
            << "file"
            << QByteArray(list
                          + "<Device id=\"0016\">\n<Commands><Command code=\"0100\"/></Commands>\n"
                            "</Config>\n")
            << QStringList{"error: Error in config at line (5): Opening and ending tag mismatch."}
            << QStringList{"program end: true"} << QStringList{"0100"};
        // Device 0017 is not the wanted one, yet the fault inside it is still reported, so
        // skipping a model still walks to its end.
        QTest::newRow("skipped Device that never closes")
            << "file" << QByteArray(list + "<Device id=\"0017\">\n<Commands>\n")
            << QStringList{"error: Error in config at line (5): " + premature}
            << QStringList{"program end: true"} << QStringList();
        QTest::newRow("mismatched tags")
            << "file"
            << QByteArray(list
                          + "<Device id=\"0016\">\n<Commands><Command code=\"0100\"/>\n"
                            "<Command code=\"0200\"></Commands>\n</Device></Config>\n")
            << QStringList{"error: Error in config at line (5): Opening and ending tag mismatch."}
            << QStringList{"program end: true"} << QStringList{"0100", "0200"};
        QTest::newRow("mismatched tags in the model list")
            << "file" << QByteArray("<Config>\n<CommonIDDevices>\n<CIDD id=\"1\">a</CID>\n")
            << QStringList{"error: Error in config at line (3): Opening and ending tag mismatch."}
            << QStringList{"error: Program CONFIG: Opening and ending tag mismatch.", noBauds,
                           "program end: false"}
            << QStringList();
        // The processing instruction, the comment, unknown elements and unknown attributes are
        // passed over; a Command wrapped inside Commands is read, but one under an unknown element
        // is not, so only 0100 appears.
        QTest::newRow("unknown elements and attributes")
            << "file"
            << QByteArray(
                   list
                   + "<?pi data?><Extra a=\"1\"><Device id=\"0016\" colour=\"blue\">"
                     "<!-- note --><Commands><Wrap><Command code=\"0100\" x=\"y\"/></Wrap>"
                     "</Commands><Unknown><Command code=\"0200\"/></Unknown></Device></Extra>"
                     "</Config>\n")
            << QStringList{"end: true"} << QStringList{"program end: true"} << QStringList{"0100"};
        QTest::newRow("values that do not convert")
            << "file"
            << QByteArray(
                   list
                   + "<Device id=\"0016\" stopCommandDelayMs=\"soon\"><Commands>"
                     "<Command code=\"0100\" divider=\"x\" interval=\"often\"/></Commands>"
                     "<Limits><Limit limitCode=\"0100\" minValue=\"a\" maxValue=\"b\">L</Limit>"
                     "</Limits><Buttons><Button name=\"laser\" code=\"0700\" onCommand=\"2\" "
                     "offCommand=\"10\" mask=\"zz\"/></Buttons>"
                     "</Device></Config>\n")
            // The delay, the divider, the limit's bounds and the button's mask are named; the
            // poll interval goes by the format's rule.
            << QStringList{"error: Config line 3: the device 0016 is read with the stop pause 900 "
                           "ms: its stopCommandDelayMs \"soon\" is not a number of milliseconds",
                           "error: Config line 3: the register \"0100\" is read with the divider "
                           "1: its divider \"x\" is not a number from 0.001 to 1000000",
                           "error: Config line 3: the limit \"L\" is left out: its minValue \"a\" "
                           "is not a finite number",
                           "note: Config line 3: the button \"laser\" is read with the mask 0: "
                           "its mask \"zz\" is not a hexadecimal number of at most 32 bits",
                           "end: true"}
            << QStringList{"program end: true"} << QStringList{"0100"};
        QTest::newRow("unsupported encoding")
            << "file" << QByteArray("<?xml version=\"1.0\" encoding=\"nonsense\"?>\n<Config/>\n")
            << QStringList{"error: Error in config at line (1): Encoding nonsense is unsupported"}
            << QStringList{"error: Program CONFIG: Encoding nonsense is unsupported", noBauds,
                           "program end: false"}
            << QStringList();
        QTest::newRow("bytes that are not UTF-8")
            << "file" << QByteArray(list + "<Device id=\"0016\" name=\"\xff\xfe\"/></Config>\n")
            << QStringList{"error: Error in config at line (1): Encountered incorrectly encoded "
                           "content."}
            // The text is decoded ahead of the tokens, so the model list meets the fault too.
            << QStringList{"error: Program CONFIG: Encountered incorrectly encoded content.",
                           noBauds, "program end: false"}
            << QStringList();
        QTest::newRow("entity expansion bomb")
            << "file"
            << QByteArray(
                   "<?xml version=\"1.0\"?>\n<!DOCTYPE Config [\n"
                   "<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n"
                   "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
                   "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
                   "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n"
                   "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">\n"
                   "]>\n<Config><CommonIDDevices><CIDD id=\"16\">&e;</CIDD></CommonIDDevices>\n"
                   "<Device id=\"0016\"><Content><Description>&e;&e;</Description></Content>"
                   "</Device></Config>\n")
            << QStringList{"error: Error in config at line (9): Entity expands to more characters "
                           "than the entity expansion limit."}
            << QStringList{"error: Program CONFIG: Entity expands to more characters than the "
                           "entity expansion limit.",
                           noBauds, "program end: false"}
            << QStringList();
        // The load stops after the wanted Device, so the mismatched tags behind it are never met
        // and the end is true.
        QTest::newRow("anything after the wanted Device is never read")
            << "file"
            << QByteArray(list
                          + "<Device id=\"0016\"><Commands><Command code=\"0100\"/></Commands>"
                            "</Device>\n<Broken></Mismatch>\n")
            << QStringList{"end: true"} << QStringList{"program end: true"} << QStringList{"0100"};
        // Only model 0017 is present, so the load ends false without an error, and the text after
        // the root end tag is not parsed.
        QTest::newRow("text after the root is never read")
            << "file" << QByteArray(list + "<Device id=\"0017\"/></Config>\ntrailing <text")
            << QStringList{"end: false"} << QStringList{"program end: true"} << QStringList();
    }

    void badFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QFETCH(QStringList, deviceEvents);
        QFETCH(QStringList, commonEvents);
        QFETCH(QStringList, codes);
        // A fixed path in the working directory; leftovers of either kind from an earlier row are
        // removed first, including the directory that the directory row makes.
        QString path = QDir::current().absoluteFilePath("TKRconfig.xml");
        QFile::remove(path);
        QDir().rmdir(path);
        // writeConfigFile returns the path it wrote, and that path replaces the default one for
        // the expectations.
        if (kind == "file")
            path = writeConfigFile(content);
        else if (kind == "directory")
            QVERIFY(QDir().mkdir(path));
        else if (kind != "missing")
            QVERIFY(OddFiles::make(kind, path, content, PlainFile::configFileLimit));

        // The message of a missing file names the file.
        const QString missing = "the file \"" + path + "\" does not exist";
        // Placeholders in the expected events are filled only now, once the final path is known.
        deviceEvents.replaceInStrings("<missing>", missing);
        commonEvents.replaceInStrings("<missing>", missing);
        deviceEvents.replaceInStrings("<path>", path);
        commonEvents.replaceInStrings("<path>", path);
        QCOMPARE(this->commonEvents(path), commonEvents);
        // Both fields are preset to values a fresh load would not give, so the checks below prove
        // that the load reset them.
        DeviceLoad l;
        l.device.hasLaser = true;
        l.device.minCommandDelayMs = 1;
        l.loadFrom(path, 0x0016);
        QCOMPARE(l.recorder.events, deviceEvents);
        QCOMPARE(l.device.commands.keys(), codes);
        QVERIFY(l.device.leds.isEmpty()); // a group still open at the error is discarded
        QCOMPARE(inconsistency(l.device), QString());
        // The load-start reset happens whatever the outcome.
        QCOMPARE(l.device.hasLaser, l.device.buttons.contains("laser"));
        QCOMPARE(l.device.minCommandDelayMs, 50u);
        // Removes whichever kind of entry the row created.
        QDir().rmdir(path);
        QFile::remove(path);
    }

    void unreadableFile()
    {
        const QString path = writeConfigFile(descriptionFile(""));
        // Empty permissions take away every access right, including the owner's.
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        QFile probe(path);
        // Opened with the same mode as the reader; if this succeeds, the process can read anyway
        // and the test cannot show the failure.
        if (probe.open(QIODevice::ReadOnly | QIODevice::Text))
            QSKIP("permissions do not keep this user (root) from reading; the directory row "
                  "covers a file that exists but cannot be opened");
        // The expected text is built from the probe's own error string, so it matches the
        // platform's wording.
        const QString expected = QStringLiteral("error: CONFIG: ") + probe.errorString();
        QCOMPARE(commonEvents(path), QStringList{expected});
        DeviceLoad l;
        l.loadFrom(path, 0x0016);
        QCOMPARE(l.recorder.events, QStringList{expected});
    }

    void childElementInsideATextElement_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("line");
        // Line 5 holds the registers, line 6 the section; the entry with the child element is on
        // line 7.
        QTest::newRow("Image") << QByteArray("<Content>\n<Image>tl<b/>d.png</Image></Content>")
                               << 7;
        // Each row closes one text-bearing element early with a child element; the entry must
        // still be completed with the text read before the child.
        QTest::newRow("Description")
            << QByteArray("<Content>\n<Description>Laser<br/>driver</Description></Content>") << 7;
        QTest::newRow("Link") << QByteArray("<Content>\n<Link>https://<i/></Link></Content>") << 7;
        QTest::newRow("Limit") << QByteArray("<Limits>\n<Limit limitCode=\"0100\" minValue=\"1\" "
                                             "maxValue=\"2\">Cur<b/></Limit></Limits>")
                               << 7;
        QTest::newRow("Calibrate")
            << QByteArray("<CalibrationKoefs>\n<Calibrate code=\"0100\" min=\"1\" "
                          "max=\"2\">Ga<b/></Calibrate></CalibrationKoefs>")
            << 7;
        QTest::newRow("Param") << QByteArray("<ParamControls>\n<Param real=\"0103\">Cur<b/></Param>"
                                             "</ParamControls>")
                               << 7;
        QTest::newRow("LedMask") << QByteArray(
            "<Leds><Led label=\"L\">\n<LedMask code=\"0100\">Ov<b/>"
            "</LedMask></Led></Leds>")
                                 << 7;
        QTest::newRow("CheckBox") << QByteArray("<BinaryOptions>\n<CheckBox code=\"0700\" "
                                                "onCommand=\"1\" offCommand=\"0\">Ext<b/>"
                                                "</CheckBox></BinaryOptions>")
                                  << 7;
    }

    void childElementInsideATextElement()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, line);
        DeviceLoad l;
        // The body follows the standard registers, so those registers are read before the error.
        l.load(descriptionFile(standardCommands() + "\n" + body));
        QCOMPARE(l.recorder.events,
                 QStringList{
                     QStringLiteral("error: Error in config at line (%1): Expected character data.")
                         .arg(line)});
        QCOMPARE(inconsistency(l.device), QString());
        // Entries read before the error stay; the entry being read is completed with the text
        // read up to the child element.
        QCOMPARE(l.device.commands.size(), 6);
        // The data tag picks which field holds the truncated entry for this row.
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        if (tag == "Image")
            QCOMPARE(l.device.image, QStringLiteral("tl"));
        if (tag == "Description")
            QCOMPARE(l.device.description, QStringLiteral("Laser"));
        if (tag == "Link")
            QCOMPARE(l.device.link, QStringLiteral("https://"));
        if (tag == "Limit") {
            QCOMPARE(l.device.limits.size(), 1);
            QCOMPARE(l.device.limits.first()->name(), QStringLiteral("Cur"));
        }
        if (tag == "Calibrate") {
            QCOMPARE(l.device.calibrations.size(), 1);
            QCOMPARE(l.device.calibrations.first().name, QStringLiteral("Ga"));
        }
        // Only the count is checked here, as a parameter control carries no text field that is
        // compared.
        if (tag == "Param")
            QCOMPARE(l.device.paramControls.size(), 1);
        if (tag == "LedMask")
            QVERIFY(l.device.leds.isEmpty()); // the open group is discarded
        if (tag == "CheckBox") {
            QCOMPARE(l.device.binaryOptions.size(), 1);
            QCOMPARE(l.device.binaryOptions.first().text, QStringLiteral("Ext"));
        }
    }

    void hugeFile()
    {
        // A few megabytes: thousands of other models, then the wanted one with thousands of
        // registers, a long description and a deep nest of unknown elements; the model list has
        // no end tag, so its reading walks the whole document.
        QByteArray content = "<?xml version=\"1.0\"?>\n<Config>\n";
        const QByteArray filler(400, 'x');
        // 3000 other models, each with a 400-character description and 20 registers; their ids
        // start at 0x1000 and are written in lowercase hex, so none reads as 0016.
        for (int model = 0; model < 3000; ++model) {
            content += "<Device id=\"" + QByteArray::number(0x1000 + model, 16)
                       + "\"><Content><Description>" + filler
                       + "</Description></Content><Commands>";
            for (int c = 0; c < 20; ++c)
                content += "<Command code=\"" + QByteArray::number(c, 16) + "\" divider=\"10\"/>";
            content += "</Commands></Device>\n";
        }
        content += "<Device id=\"0016\" name=\"Huge\"><Commands>\n";
        // 4000 registers coded 0000 to 0F9F, uppercase and padded to four digits, each with an
        // empty isTemperature value.
        for (int c = 0; c < 4000; ++c)
            content += "<Command code=\""
                       + QByteArray::number(c, 16).toUpper().rightJustified(4, '0')
                       + "\" divider=\"100\" unit=\"(deg)\" isTemperature=\"\"/>\n";
        // A description of exactly 1 MiB, checked again by size after the load.
        content += "</Commands><Content><Description>" + QByteArray(1 << 20, 'd')
                   + "</Description></Content>\n<Leds>";
        for (int g = 0; g < 500; ++g)
            content += "<Led label=\"L" + QByteArray::number(g)
                       + "\"><LedMask code=\"0001\" mask=\"1\"/></Led>";
        content += "</Leds>";
        // The button sits inside 20000 nested unknown elements; hasLaser at the end proves it was
        // still reached and read.
        for (int depth = 0; depth < 20000; ++depth)
            content += "<n>";
        content += "<Buttons><Button name=\"laser\" code=\"0700\" onCommand=\"2\" "
                   "offCommand=\"10\"/></Buttons>";
        for (int depth = 0; depth < 20000; ++depth)
            content += "</n>";
        // The CIDD and BaudRate come after every Device and outside any CommonIDDevices element,
        // so the model-list reading finds them only by walking the whole document.
        content
            += "</Device>\n<CIDD id=\"0016\">Huge</CIDD><BaudRate value=\"9600\"/>\n</Config>\n";
        // Guards the size the test claims, so a change to the builder cannot quietly shrink it.
        QVERIFY(content.size() > 3 * 1024 * 1024);
        const QString path = writeConfigFile(content);

        xmlReader reader;
        ReaderRecorder recorder(&reader);
        QList<availableDev_t> models;
        QList<uint> bauds;
        reader.parseCommonConfig(path, models, bauds);
        QCOMPARE(recorder.events, QStringList{"program end: true"});
        // The one CIDD gives exactly one model, whatever the 3001 Device elements hold.
        QCOMPARE(models.size(), 1);
        QCOMPARE(bauds, QList<uint>{9600});

        DeviceLoad l;
        l.loadFrom(path, 0x0016);
        QVERIFY(l.endedWith(true));
        QCOMPARE(l.device.name, QStringLiteral("Huge"));
        QCOMPARE(l.device.commands.size(), 4000);
        QCOMPARE(l.device.description.size(), 1 << 20);
        QCOMPARE(l.device.leds.size(), 500);
        QVERIFY(l.device.hasLaser);
    }

    void randomlyDamagedSample()
    {
        // Cuts, duplicated slices, deleted slices, stray markup and flipped bytes in the sample.
        // Whatever comes of it, each reading ends with exactly one outcome and a sound
        // description, and unloading it leaves no register, check box or control behind.
        const QByteArray original = sample();
        // A fixed seed makes every round repeatable, so the round number in a failure message is
        // enough to rebuild its data.
        QRandomGenerator random(20240611u);
        // The wanted model cycles through three ids with the round number.
        const ushort ids[] = {0x0016, 0x0021, 0x0030};
        // sizeof counts the terminating zero byte, which the pick below leaves out by subtracting
        // one.
        const char markup[] = "<>/\"&=;!?-[]";
        int errors = 0;
        int found = 0;
        for (int round = 0; round < 2000; ++round) {
            QByteArray data = original;
            // bounded(3) yields 0 to 2, so each round applies one to three changes.
            const int changes = 1 + random.bounded(3);
            // Stops once a cut leaves nothing, since no position could be picked in empty data.
            for (int change = 0; change < changes && !data.isEmpty(); ++change) {
                const int at = random.bounded(data.size());
                switch (random.bounded(5)) {
                case 0: // cut
                    data.truncate(at);
                    break;
                case 1: { // duplicate a slice
                    const int length = random.bounded(1, 300);
                    // mid stops at the end of the data, so a slice near the end comes out shorter
                    // than the length drawn.
                    data.insert(random.bounded(data.size()), data.mid(at, length));
                    break;
                }
                case 2: // delete a slice
                    // A removal reaching past the end deletes only up to the end.
                    data.remove(at, random.bounded(1, 100));
                    break;
                case 3: // stray markup
                    data.insert(at, markup[random.bounded(int(sizeof markup) - 1)]);
                    break;
                default: // flip bits in a few bytes
                    for (int i = 0; i < 1 + random.bounded(8); ++i) {
                        const int pos = random.bounded(data.size());
                        // Each chosen byte has one of its eight bits inverted.
                        data[pos] = char(data.at(pos) ^ char(1 << random.bounded(8)));
                    }
                    break;
                }
            }
            const QString path = writeConfigFile(data);
            const QByteArray where = "round " + QByteArray::number(round);

            {
                xmlReader reader;
                ReaderRecorder recorder(&reader);
                QList<availableDev_t> models;
                QList<uint> bauds;
                reader.parseCommonConfig(path, models, bauds);
                // The model-list reading must give exactly one end signal, whatever the damage.
                QVERIFY2(recorder.programEnds.size() == 1, where);
                // A name with control characters (a flipped bit) is named on the way.
                QStringList failures;
                // Messages starting "Config line " or "Config: " name an entry on the way and do
                // not end the reading; any other message counts as a failure.
                for (const QString &error : qAsConst(recorder.errors)) {
                    if (!error.startsWith("Config line ") && !error.startsWith("Config: "))
                        failures << error;
                }
                // A true end allows no failure and a false end needs exactly one, which must be
                // the program-configuration error.
                QVERIFY2(failures.size() == (recorder.programEnds.first() ? 0 : 1), where);
                if (!failures.isEmpty())
                    QVERIFY2(failures.first().startsWith("Program CONFIG: "), where);
            }

            // Each QPointer becomes null once its object is deleted, which lets the check after
            // the scope prove that the unload freed everything.
            QList<QPointer<QObject>> made;
            {
                DeviceLoad l;
                l.loadFrom(path, ids[round % 3]);
                // Entries left out for a text that fits no command are named on the way, and
                // do not end the reading.
                QStringList failures;
                for (const QString &error : qAsConst(l.recorder.errors)) {
                    if (!error.startsWith("Config line ") && !error.startsWith("Config: "))
                        failures << error;
                }
                // Exactly one outcome: either an end signal or a single failing error, never both
                // and never neither.
                QVERIFY2(l.recorder.ends.size() + failures.size() == 1, where);
                if (!failures.isEmpty())
                    QVERIFY2(failures.first().startsWith("Error in config at line ("), where);
                errors += failures.size();
                // Counts the rounds in which the wanted model was found, for the totals check at
                // the end.
                found += l.recorder.ends.count(true);
                const QString fault = inconsistency(l.device);
                QVERIFY2(fault.isEmpty(), where + ": " + fault.toUtf8());
                for (Command *c : qAsConst(l.device.commands))
                    made << c;
                for (Command *c : qAsConst(l.device.replacedCommands))
                    made << c;
                for (ParameterController *p : qAsConst(l.device.paramControls))
                    made << p;
                for (const binaryOption_t &o : qAsConst(l.device.binaryOptions))
                    made << o.checkBox;
            } // unloads the description and runs the deferred deletions
            // Runs after the DeviceLoad is destroyed, so any pointer still set means an object
            // outlived the unload.
            for (const QPointer<QObject> &object : qAsConst(made))
                QVERIFY2(object.isNull(), where + ": an object outlived the unload");
        }
        // The damage must have produced both outcomes often, or the test proves little.
        QVERIFY2(errors > 500, QByteArray::number(errors));
        QVERIFY2(found > 100, QByteArray::number(found));
    }
};

// Builds the application object the widgets need and runs every private slot with its data rows;
// the moc include is needed because Q_OBJECT is declared in this source file.
QTEST_MAIN(tst_XmlReaderRobustness)
#include "tst_xmlreader_robustness.moc"

/*
 * Feeds small hand-written configurations through DeviceLoad and turns the filled device_t into
 * text with summary, so each row of readAsWritten_data spells out the whole expected result line
 * by line. withShared and descriptionFile build the XML text; every row must load with the single
 * event "end: true". Because summary writes its fields in a fixed order and leaves out empty ones,
 * an expected list must follow that order and omit what the file does not give.
 */
#include "readertestsupport.h"

#include "app/appsettings.h"
#include "app/sharedconstants.h"
#include "device/command.h"
#include "device/devicelimit.h"
#include "widgets/parametercontroller.h"

#include <QCheckBox>
#include <QLabel>
#include <QtTest>

// Descriptions written the ways the file format allows, which read exactly as the format says,
// field by field, with no message: a section shared by the models that follow it, a model's
// own register in its place, entries inside wrappers, codes in either letter case, the masks'
// defaults and low bits, a picture in a subfolder, a rich description, a link of any scheme.
class tst_XmlReaderSound : public QObject
{
    Q_OBJECT

    static QString number(double value) { return QString::number(value, 'g', 10); }

    // The whole description as text, one line per field or entry, in the description's order.
    static QStringList summary(const device_t &d)
    {
        QStringList out;
        // The id is printed in hex without leading zeros, so 0x0016 reads "16".
        out << QStringLiteral("model %1 \"%2\", delays %3/%4/%5")
                   .arg(QString::number(d.id, 16), d.name)
                   .arg(d.minCommandDelayMs)
                   .arg(d.maxCommandDelayMs)
                   .arg(d.stopCommandDelayMs);
        // Picture, description and link appear only when present, so rows that give none of them
        // have no such lines.
        if (!d.image.isEmpty())
            out << "image " + d.image;
        if (!d.description.isEmpty())
            out << "description " + d.description;
        if (!d.link.isEmpty())
            out << "link " + d.link;
        // One line per register, in the order the map yields them; "signed" is judged from
        // lowestRaw being below zero, not from the register's class.
        for (auto it = d.commands.cbegin(); it != d.commands.cend(); ++it) {
            Command *c = it.value();
            out << QStringLiteral("register %1: divider %2, interval %3, %4%5, unit \"%6\"")
                       .arg(it.key(), number(c->divider()), QString::number(c->pollInterval()),
                            c->lowestRaw() < 0 ? "signed" : "unsigned",
                            c->isTemperature() ? ", temperature" : "", c->unitText());
        }
        // Only the number of replaced registers shows, not their codes.
        if (!d.replacedCommands.isEmpty())
            out << QStringLiteral("replaced registers %1").arg(d.replacedCommands.size());
        // What refers to a register points to the one that stands under its code.
        const auto standing = [&d](const Command *c) {
            // A null command, or one whose code now maps to another object, is marked as replaced.
            return c && d.commands.value(c->code()) == c ? QString() : QStringLiteral(", replaced");
        };
        for (DeviceLimit *limit : d.limits) {
            // A bound read from a register shows that register's code, and a fixed bound shows its
            // number.
            const QString low
                = limit->minimumCode().isEmpty() ? number(limit->minimum()) : limit->minimumCode();
            const QString high
                = limit->maximumCode().isEmpty() ? number(limit->maximum()) : limit->maximumCode();
            QString replaced;
            // Keeps the first non-empty mark, so one replaced register among a limit's registers
            // is enough to mark the whole limit.
            for (const Command *c : limit->registers())
                replaced = replaced.isEmpty() ? standing(c) : replaced;
            out << QStringLiteral("limit %1 on %2 from %3 to %4%5")
                       .arg(limit->name(), limit->code(), low, high, replaced);
        }
        for (const calibration_t &c : d.calibrations)
            out << QStringLiteral("calibration %1 on %2 from %3 to %4%5")
                       .arg(c.name, c.command->code(), number(c.min), number(c.max),
                            standing(c.command));
        // Each control is read back from its big form's labels, found by object name, so renaming
        // those labels would break this summary.
        for (ParameterController *control : d.paramControls) {
            QWidget *big = control->bigForm();
            auto *title = big->findChild<QLabel *>(QStringLiteral("titleLabel"));
            // Without a measured value this label shows the set-point, in its register's unit.
            auto *set = big->findChild<QLabel *>(QStringLiteral("currValueUnitLabel"));
            // Before any reply the set-point label shows "--" followed by the unit, as the
            // replacement rows expect.
            out << QStringLiteral("control %1: set-point %2, %3")
                       .arg(title->text(),
                            control->setPointCode().isEmpty()
                                ? QStringLiteral("none")
                                : control->setPointCode() + " shown " + set->text(),
                            control->hasRealValue() ? "measured" : "nothing measured");
        }
        for (const leds_t &led : d.leds) {
            QStringList conditions;
            // Masks print in hex, and colors print as #rrggbb, so #00ff00 and #171717 are what the
            // rows expect when a mask gives no colors.
            for (const ledMask_t &m : led.masks)
                conditions << QStringLiteral("%1 mask %2 %3/%4 \"%5\"")
                                  .arg(m.code, QString::number(m.mask, 16), m.maskColor.name(),
                                       m.defaultColor.name(), m.message);
            out << "LED " + led.label + ": " + conditions.join(QStringLiteral(", "));
        }
        for (const binaryOption_t &o : d.binaryOptions)
            out << QStringLiteral("option %1: %2 on %3 off %4 mask %5")
                       .arg(o.text, o.code, o.onCommand, o.offCommand, QString::number(o.mask, 16));
        for (auto it = d.buttons.cbegin(); it != d.buttons.cend(); ++it)
            out << QStringLiteral("button %1: %2 on %3 off %4 mask %5")
                       .arg(it.key(), it->code, it->onCommand, it->offCommand,
                            QString::number(it->mask, 16));
        // Written only when either flag is set, so models without laser or TEC buttons have no
        // such line.
        if (d.hasLaser || d.hasTec)
            out << QStringLiteral("laser %1, TEC %2")
                       .arg(d.hasLaser ? "yes" : "no", d.hasTec ? "yes" : "no");
        return out;
    }

    // A file whose model 0016 follows what stands before it.
    static QByteArray withShared(const QByteArray &shared, const QByteArray &body)
    {
        // The common part lists only model 0016 at 9600 baud; the shared text sits between it and
        // the Device element.
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config>\n"
               "<CommonIDDevices><CIDD id=\"0016\">Test</CIDD><BaudRate value=\"9600\"/>"
               "</CommonIDDevices>\n"
               + shared + "\n<Device id=\"0016\" name=\"Test\">\n" + body
               + "\n</Device>\n</Config>\n";
    }

private slots:
    void init() { globalAppSettings.setTemperatureSymbol(QStringLiteral("C")); }
    void cleanup() { flushDeferredDeletes(); }

    void readAsWritten_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("expected");
        // With no delays given, the model shows the defaults 50, 1000 and 900 ms.
        const QString model = QStringLiteral("model 16 \"Test\", delays 50/1000/900");
        // A register with no attributes: divider 1, interval 1, unsigned, and no unit.
        const QString plain = QStringLiteral(": divider 1, interval 1, unsigned, unit \"\"");

        // One commands delay written alone, past the default of the other: the default moves
        // to it, without a word.
        QTest::newRow("a shortest commands delay alone, above the default longest")
            << descriptionFile("", "id=\"0016\" name=\"Test\" minCommandDelayMs=\"3000\"")
            << QStringList{QStringLiteral("model 16 \"Test\", delays 3000/3000/900")};
        // 30 is below the default shortest delay of 50, so the shortest drops to 30.
        QTest::newRow("a longest commands delay alone, below the default shortest")
            << descriptionFile("", "id=\"0016\" name=\"Test\" maxCommandDelayMs=\"30\"")
            << QStringList{QStringLiteral("model 16 \"Test\", delays 30/30/900")};

        // The Commands section before the Device is read into model 0016; a Param with only a real
        // register has no set-point and shows as measured.
        QTest::newRow("a section before the model, read into it")
            << withShared("<Commands><Command code=\"0100\" divider=\"100\" unit=\"mA\"/>"
                          "</Commands>",
                          "<ParamControls><Param real=\"0100\">I</Param></ParamControls>")
            << QStringList{model, "register 0100: divider 100, interval 1, unsigned, unit \"mA\"",
                           "control I: set-point none, measured"};

        // The shared register is replaced for everything: the control and the limit made while
        // it stood, and those made after.
        QTest::newRow("the model's own register in place of a shared one")
            << withShared("<Commands><Command code=\"0100\" divider=\"100\" unit=\"A\"/>"
                          "<Command code=\"0101\" divider=\"10\" unit=\"mA\"/>"
                          "<Command code=\"0102\" divider=\"10\" unit=\"mA\"/></Commands>"
                          "<ParamControls><Param min=\"0101\" max=\"0102\" value=\"0100\">"
                          "Shared</Param></ParamControls>"
                          "<Limits><Limit limitCode=\"0100\" minValue=\"0\" maxValue=\"1500\">"
                          "L</Limit></Limits>",
                          "<Commands><Command code=\"0100\" divider=\"10\" unit=\"mA\"/></Commands>"
                          "<ParamControls><Param min=\"0101\" max=\"0102\" value=\"0100\">"
                          "Own</Param></ParamControls>"
                          "<CalibrationKoefs><Calibrate code=\"0100\" min=\"0\" max=\"2\">C"
                          "</Calibrate></CalibrationKoefs>")
            << QStringList{model,
                           "register 0100: divider 10, interval 1, unsigned, unit \"mA\"",
                           "register 0101: divider 10, interval 1, unsigned, unit \"mA\"",
                           "register 0102: divider 10, interval 1, unsigned, unit \"mA\"",
                           "replaced registers 1",
                           "limit L on 0100 from 0 to 1500",
                           "calibration C on 0100 from 0 to 2",
                           "control Shared: set-point 0100 shown --mA, nothing measured",
                           "control Own: set-point 0100 shown --mA, nothing measured"};

        // A Link, registers, LED masks, controls and options nested in Group, Wrapper or repeated
        // section elements are still read; a Command inside Leds within Commands is still a
        // register (0103), and an option without a mask gets 0.
        QTest::newRow("entries inside wrappers") << descriptionFile(
            "<Content><Wrapper><Link>https://www.drivant.example/x</Link></Wrapper></Content>"
            "<Commands><Group><Command code=\"0100\"/></Group>"
            "<Commands><Command code=\"0101\"/></Commands><Command code=\"0102\"/>"
            "<Leds><Command code=\"0103\"/></Leds></Commands>"
            "<Leds><Group><Led label=\"E\"><Wrapper><LedMask code=\"0103\" mask=\"1\"/>"
            "</Wrapper></Led></Group></Leds>"
            "<ParamControls><Group><ParamControls><Param real=\"0101\">R</Param>"
            "</ParamControls></Group></ParamControls>"
            "<BinaryOptions><Group><CheckBox code=\"0100\" onCommand=\"1\" offCommand=\"0\">"
            "B</CheckBox></Group></BinaryOptions>")
                                                 << QStringList{
                                                        model,
                                                        "link https://www.drivant.example/x",
                                                        "register 0100" + plain,
                                                        "register 0101" + plain,
                                                        "register 0102" + plain,
                                                        "register 0103" + plain,
                                                        "control R: set-point none, measured",
                                                        "LED E: 0103 mask 1 #00ff00/#171717 \"\"",
                                                        "option B: 0100 on 1 off 0 mask 0"};

        // The device reads a code in either case: one register, the later one, and every
        // reference to it in either case finds it.
        QTest::newRow("a code in two letter cases")
            << descriptionFile("<Commands><Command code=\"0a1a\" unit=\"x\"/></Commands>"
                               "<Commands><Command code=\"0A1A\" unit=\"y\"/></Commands>"
                               "<Limits><Limit limitCode=\"0a1A\" minValue=\"0\" maxValue=\"9\">L"
                               "</Limit></Limits>"
                               "<Leds><Led label=\"TEC\"><LedMask code=\"0a1a\" mask=\"2\"/></Led>"
                               "</Leds>"
                               "<BinaryOptions><CheckBox code=\"0a1a\" mask=\"4\" "
                               "onCommand=\"8004\" offCommand=\"4004\">Fan</CheckBox>"
                               "</BinaryOptions>"
                               "<Buttons><Button name=\"tec\" code=\"0a1a\" onCommand=\"0002\" "
                               "offCommand=\"0010\"/></Buttons>")
            << QStringList{model,
                           "register 0A1A: divider 1, interval 1, unsigned, unit \"y\"",
                           "replaced registers 1",
                           "limit L on 0A1A from 0 to 9",
                           "LED TEC: 0A1A mask 2 #00ff00/#171717 \"\"",
                           "option Fan: 0A1A on 8004 off 4004 mask 4",
                           "button tec: 0A1A on 0002 off 0010 mask 0",
                           "laser no, TEC yes"};

        // LED masks read as hex and keep only their low 16 bits: 0 and a missing mask give 0,
        // 10008 gives 8 and 0x0004 gives 4. Options keep 10004 whole, while the button keeps 2 of
        // 10002.
        QTest::newRow("masks of 0, none and past 16 bits")
            << descriptionFile(
                   "<Commands><Command code=\"0701\"/></Commands>"
                   "<Leds><Led label=\"E\"><LedMask code=\"0701\" mask=\"0\">a</LedMask>"
                   "<LedMask code=\"0701\">b</LedMask><LedMask code=\"0701\" mask=\"10008\">c"
                   "</LedMask><LedMask code=\"0701\" mask=\"0x0004\">d</LedMask></Led></Leds>"
                   "<BinaryOptions><CheckBox code=\"0701\" mask=\"0000\" onCommand=\"8001\" "
                   "offCommand=\"4001\">A</CheckBox><CheckBox code=\"0701\" mask=\"10004\" "
                   "onCommand=\"8004\" offCommand=\"4004\">B</CheckBox><CheckBox code=\"0701\" "
                   "onCommand=\"8008\" offCommand=\"4008\">C</CheckBox></BinaryOptions>"
                   "<Buttons><Button name=\"laser\" code=\"0700\" mask=\"10002\" "
                   "onCommand=\"0002\" "
                   "offCommand=\"0010\"/></Buttons>")
            << QStringList{model,
                           "register 0701" + plain,
                           "LED E: 0701 mask 0 #00ff00/#171717 \"a\", 0701 mask 0 #00ff00/#171717 "
                           "\"b\", 0701 mask 8 #00ff00/#171717 \"c\", 0701 mask 4 #00ff00/#171717 "
                           "\"d\"",
                           "option A: 0701 on 8001 off 4001 mask 0",
                           "option B: 0701 on 8004 off 4004 mask 10004",
                           "option C: 0701 on 8008 off 4008 mask 0",
                           "button laser: 0700 on 0002 off 0010 mask 2",
                           "laser yes, TEC no"};

        // The subfolder and the space in the file name are kept exactly as written.
        QTest::newRow("a picture in a subfolder")
            << descriptionFile("<Content><Image>tld/tld-1500 v2.png</Image></Content>")
            << QStringList{model, "image tld/tld-1500 v2.png"};

        // CDATA keeps the markup as plain text, so the description holds the tags unchanged.
        QTest::newRow("a rich description")
            << descriptionFile("<Content><Description><![CDATA[<b>TEC</b> driver<br>for "
                               "<i>two</i> stages<img src=\"tec.png\">]]></Description></Content>")
            << QStringList{model, "description <b>TEC</b> driver<br>for <i>two</i> stages<img "
                                  "src=\"tec.png\">"};

        // Links of any scheme, file or mail, are kept as written, query included.
        QTest::newRow("a link to a local manual")
            << descriptionFile("<Content><Link>file:///opt/drivant/tld-1500.pdf</Link></Content>")
            << QStringList{model, "link file:///opt/drivant/tld-1500.pdf"};
        QTest::newRow("a mail link")
            << descriptionFile("<Content><Link>mailto:service@drivant.example?subject=TLD"
                               "</Link></Content>")
            << QStringList{model, "link mailto:service@drivant.example?subject=TLD"};
    }

    void readAsWritten()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, expected);
        DeviceLoad l;
        // load reads the bytes given here instead of a file on disk.
        l.load(file);
        // Checked first, so a row that logs any message fails before the summary is compared.
        QCOMPARE(l.recorder.events, QStringList{"end: true"});
        QCOMPARE(summary(l.device), expected);
    }
};

QTEST_MAIN(tst_XmlReaderSound)
#include "tst_xmlreader_sound.moc"

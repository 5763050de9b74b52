/*
 * Checks how the configuration reader treats description texts that end up inside sent commands:
 * register codes, and the codes and on/off values of check boxes and of the laser and TEC buttons.
 * Each test writes a description and loads it through DeviceLoad, which records every reader
 * signal in order. It then compares the recorded error, note, log and end lines and looks at what
 * the loaded description kept. The private unfit check walks the loaded description on its own and
 * reports the first text that would not fit a command.
 */
#include "readertestsupport.h"

#include "app/appsettings.h"
#include "app/sharedconstants.h"
#include "device/command.h"
#include "device/devicelimit.h"
#include "widgets/parametercontroller.h"

#include <QCheckBox>
#include <QRegularExpression>
#include <QtTest>

// The texts of a description that the window puts into the lines it sends: register codes,
// and the codes and on/off values of the option check boxes and of the laser and TEC buttons.
// One that does not fit a command is named when the description is read, and its entry is left
// out; the rest of the description loads as it would without it.
class tst_XmlReaderCommands : public QObject
{
    Q_OBJECT

    static bool isCode(const QString &text)
    {
        // Anchored at both ends, so a trailing CR or any extra character fails: "0b1f" matches,
        // "0100\r" and "070" do not.
        static const QRegularExpression code(QStringLiteral("^[0-9A-Fa-f]{4}$"));
        return code.match(text).hasMatch();
    }

    static bool isValue(const QString &text)
    {
        // From one to four digits: "2" and "FfFf" match, while an empty text and "80040" do not.
        static const QRegularExpression value(QStringLiteral("^[0-9A-Fa-f]{1,4}$"));
        return value.match(text).hasMatch();
    }

    // The first text of the description that would not fit a command, or an empty string.
    static QString unfit(const device_t &d)
    {
        // Registers are checked by their keys in the commands map.
        for (auto it = d.commands.cbegin(); it != d.commands.cend(); ++it) {
            if (!isCode(it.key()))
                return "register " + it.key();
        }
        for (const binaryOption_t &o : d.binaryOptions) {
            if (!isCode(o.code) || !isValue(o.onCommand) || !isValue(o.offCommand))
                return "check box " + o.text;
        }
        // Only the laser and TEC buttons are checked, since other buttons are not sent and may
        // hold any text.
        for (const QString &name : {QStringLiteral("laser"), QStringLiteral("tec")}) {
            if (!d.buttons.contains(name))
                continue;
            const button_t b = d.buttons.value(name);
            if (!isCode(b.code) || !isValue(b.onCommand) || !isValue(b.offCommand))
                return "button " + name;
        }
        return QString();
    }

    // The registers of standardCommands in key order, which every bad-text row must leave loaded
    // in full.
    static QStringList standardCodes() { return {"0100", "0101", "0102", "0103", "0700", "0A1A"}; }

private slots:
    // Sets the global temperature symbol before each test, so every load starts from the same
    // setting.
    void init() { globalAppSettings.setTemperatureSymbol(QStringLiteral("C")); }
    // Parameter controls and file objects scheduled for deletion during a test are deleted before
    // the next test starts.
    void cleanup() { flushDeferredDeletes(); }

    // One bad entry alone in its section, on line 6 of the file. Texts are shown with their
    // control characters written out, so that the console line stays one line.
    void badTextsAreNamedAndTheirEntriesLeftOut_data()
    {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QString>("message");

        const auto registerRow
            = [](const char *name, const QByteArray &code, const QString &shown) {
                  QTest::newRow(name)
                      << "<Commands><Command code=\"" + code + "\" unit=\"A\"/></Commands>"
                      << "Config line 6: the register \"" + shown
                             + "\" is left out: it is not a register code (four "
                               "hexadecimal digits)";
              };
        // Character references put real control characters into the attribute. The message writes
        // them out, so CR shows as \r and the request after it stays on the same console line.
        registerRow("register: CR and a request", "0100&#13;J0702", "0100\\rJ0702");
        registerRow("register: CR at the end", "0100&#13;", "0100\\r");
        registerRow("register: line feed", "01&#10;00", "01\\n00");
        registerRow("register: tab", "&#9;0100", "\\t0100");
        registerRow("register: delete", "0100&#127;", "0100\\x7F");
        registerRow("register: next line (C1)", "0100&#133;", "0100\\x85");
        registerRow("register: line separator", "0100&#x2028;", "0100\\u2028");
        registerRow("register: right-to-left override", "&#x202E;0010", "\\u202E0010");
        // A tab or line break written as it is reads as a blank.
        registerRow("register: tab written as it is", "01\t0", "01 0");
        registerRow("register: blank before", " 0100", " 0100");
        registerRow("register: three digits", "070", "070");
        registerRow("register: five digits", "07000", "07000");
        registerRow("register: not hexadecimal", "0G00", "0G00");
        registerRow("register: sign", "+100", "+100");
        // Full-width digits are not the ASCII digits a code needs, and since they are printable,
        // the message shows them unchanged.
        registerRow("register: full-width digits",
                    "\xef\xbc\x90\xef\xbc\x91\xef\xbc\x90\xef\xbc\x90",
                    QString::fromUtf8("\xef\xbc\x90\xef\xbc\x91\xef\xbc\x90\xef\xbc\x90"));
        // Shown texts are cut to 32 characters followed by three dots, so a code of 100 A's
        // appears as 32 A's and "...".
        registerRow("register: long text is cut", QByteArray(100, 'A'), QString(32, 'A') + "...");

        // A sound check box. Each row swaps one attribute for a bad one, or for nothing to drop
        // it, and expects a message naming that attribute.
        const QByteArray box = "code=\"0700\" mask=\"0004\" onCommand=\"8004\" offCommand=\"4004\"";
        const auto boxRow = [&box](const char *name, const QByteArray &from, const QByteArray &to,
                                   const QString &reason) {
            QByteArray attributes = box;
            attributes.replace(from, to);
            // The box text is written as &amp; in the XML and appears decoded as "Ext & mod" in
            // the message.
            QTest::newRow(name) << "<BinaryOptions><CheckBox " + attributes
                                       + ">Ext &amp; mod</CheckBox></BinaryOptions>"
                                << "Config line 6: the check box \"Ext & mod\" is left out: "
                                       + reason;
        };
        const QString notValue = QStringLiteral(" is not a value (one to four hexadecimal digits)");
        const QString notCode = QStringLiteral(" is not a register code (four hexadecimal digits)");
        boxRow("check box: CR and the laser start", "onCommand=\"8004\"",
               "onCommand=\"8004&#13;P0700 0002\"",
               "its onCommand \"8004\\rP0700 0002\"" + notValue);
        boxRow("check box: line feed and a request", "offCommand=\"4004\"",
               "offCommand=\"4004&#10;J0702\"", "its offCommand \"4004\\nJ0702\"" + notValue);
        boxRow("check box: five digits", "onCommand=\"8004\"", "onCommand=\"80040\"",
               "its onCommand \"80040\"" + notValue);
        boxRow("check box: not hexadecimal", "offCommand=\"4004\"", "offCommand=\"ZZZZ\"",
               "its offCommand \"ZZZZ\"" + notValue);
        boxRow("check box: blank inside", "onCommand=\"8004\"", "onCommand=\"80 4\"",
               "its onCommand \"80 4\"" + notValue);
        boxRow("check box: sign", "offCommand=\"4004\"", "offCommand=\"-1\"",
               "its offCommand \"-1\"" + notValue);
        boxRow("check box: prefix 0x", "onCommand=\"8004\"", "onCommand=\"0x4\"",
               "its onCommand \"0x4\"" + notValue);
        boxRow("check box: empty on command", "onCommand=\"8004\"", "onCommand=\"\"",
               "its onCommand \"\"" + notValue);
        // A missing attribute gets its own wording, "it has no offCommand", unlike an empty one,
        // which is quoted as a value that does not fit.
        boxRow("check box: no off command", "offCommand=\"4004\"", "",
               QStringLiteral("it has no offCommand"));
        boxRow("check box: no on command", "onCommand=\"8004\"", "",
               QStringLiteral("it has no onCommand"));
        // A check box code is held to exactly four digits like a register, while its on and off
        // values may be shorter.
        boxRow("check box: code of three digits", "code=\"0700\"", "code=\"070\"",
               "its code \"070\"" + notCode);
        boxRow("check box: code with a CR", "code=\"0700\"", "code=\"0700&#13;\"",
               "its code \"0700\\r\"" + notCode);
        boxRow("check box: no code", "code=\"0700\"", "", QStringLiteral("it has no code"));

        const QByteArray button
            = "code=\"0700\" mask=\"0002\" onCommand=\"0002\" offCommand=\"0010\"";
        const auto buttonRow = [&button](const char *name, const QByteArray &buttonName,
                                         const QByteArray &from, const QByteArray &to,
                                         const QString &reason) {
            QByteArray attributes = button;
            attributes.replace(from, to);
            // The button name is decoded as Latin-1 for the message, which suits the ASCII names
            // laser and tec.
            QTest::newRow(name) << "<Buttons><Button name=\"" + buttonName + "\" " + attributes
                                       + "/></Buttons>"
                                << "Config line 6: the button \"" + QString::fromLatin1(buttonName)
                                       + "\" is left out: " + reason;
        };
        buttonRow("laser: CR and the TEC start", "laser", "onCommand=\"0002\"",
                  "onCommand=\"0002&#13;P0A1A 0002\"",
                  "its onCommand \"0002\\rP0A1A 0002\"" + notValue);
        buttonRow("laser: five digits", "laser", "offCommand=\"0010\"", "offCommand=\"00100\"",
                  "its offCommand \"00100\"" + notValue);
        buttonRow("laser: no off command", "laser", "offCommand=\"0010\"", "",
                  QStringLiteral("it has no offCommand"));
        // A letter O in place of a zero is not hexadecimal, so the code is refused.
        buttonRow("laser: code with a letter O", "laser", "code=\"0700\"", "code=\"07O0\"",
                  "its code \"07O0\"" + notCode);
        // The TEC rows show that both sent buttons get the same checks as the laser.
        buttonRow("tec: no code", "tec", "code=\"0700\"", "", QStringLiteral("it has no code"));
        buttonRow("tec: empty on command", "tec", "onCommand=\"0002\"", "onCommand=\"\"",
                  "its onCommand \"\"" + notValue);
    }

    void badTextsAreNamedAndTheirEntriesLeftOut()
    {
        QFETCH(QByteArray, section);
        QFETCH(QString, message);
        DeviceLoad l;
        // Standard commands come first, so the one bad entry is the only fault and every register
        // still loads.
        l.load(descriptionFile(standardCommands() + "\n" + section));
        // Named through the error path (a red console line), before the end of the load, which
        // goes on.
        QCOMPARE(l.recorder.events, (QStringList{"error: " + message, "end: true"}));
        QCOMPARE(l.device.commands.keys(), standardCodes());
        QVERIFY(l.device.binaryOptions.isEmpty());
        QVERIFY(!l.device.buttons.contains("laser") && !l.device.buttons.contains("tec"));
        // Dropping the bad box or button leaves no options and neither flag set, so nothing of it
        // reaches the panel.
        QVERIFY(!l.device.hasLaser && !l.device.hasTec);
        // unfit confirms independently that nothing left in the description could break a sent
        // line.
        QCOMPARE(unfit(l.device), QString());
    }

    // Lower-case digits (the window upper-cases every command) and values shorter than four
    // digits fit. Codes are kept in upper case, as the device's replies carry them; values as
    // written.
    void soundTextsAreKept()
    {
        DeviceLoad l;
        l.load(descriptionFile(
            "<Commands><Command code=\"0b1f\"/><Command code=\"0700\"/></Commands>"
            "<BinaryOptions><CheckBox code=\"0a1a\" mask=\"1\" onCommand=\"800c\" "
            "offCommand=\"0\">Fan</CheckBox></BinaryOptions>"
            "<Buttons><Button name=\"laser\" code=\"0700\" onCommand=\"2\" offCommand=\"10\"/>"
            "<Button name=\"tec\" code=\"0a1a\" onCommand=\"0002\" offCommand=\"FfFf\"/>"
            "<Button name=\"fan\" onCommand=\"not used\"/></Buttons>"));
        QVERIFY(l.endedWith(true));
        // The lower-case code is stored as 0B1F, and the keys come back in sorted order.
        QCOMPARE(l.device.commands.keys(), (QStringList{"0700", "0B1F"}));
        QCOMPARE(l.device.binaryOptions.size(), 1);
        const binaryOption_t &o = l.device.binaryOptions.first();
        QCOMPARE(o.code, QStringLiteral("0A1A"));
        QCOMPARE(o.onCommand, QStringLiteral("800c"));
        QCOMPARE(o.offCommand, QStringLiteral("0"));
        QVERIFY(l.device.hasLaser && l.device.hasTec);
        QCOMPARE(l.device.buttons.value("laser").onCommand, QStringLiteral("2"));
        QCOMPARE(l.device.buttons.value("tec").offCommand, QStringLiteral("FfFf"));
        QCOMPARE(l.device.buttons.value("tec").code, QStringLiteral("0A1A"));
        // A button that the window never sends is stored as it is written.
        QCOMPARE(l.device.buttons.value("fan").onCommand, QStringLiteral("not used"));
    }

    // A description with one bad entry gives the panel it would give without it: the entries
    // around it stay in their order, and what names a register that was left out is dropped
    // as naming no register, without a line of its own.
    void aBadEntryLeavesTheOthers()
    {
        // The line counts in the comments start at 5, where descriptionFile begins the body; the
        // expected messages use these numbers.
        const QByteArray body = "<Commands>\n" // line 5
                                "<Command code=\"0100\"/><Command code=\"0101\"/><Command "
                                "code=\"0102\"/>\n"
                                "<Command code=\"010\"/><Command code=\"0700\"/>\n" // line 7
                                "</Commands>\n"
                                "<ParamControls><Param min=\"0101\" max=\"0102\" "
                                "value=\"0100\">Current</Param>"
                                "<Param min=\"0101\" max=\"0102\" value=\"010\">Broken</Param>"
                                "<Param real=\"010\">Broken reading</Param></ParamControls>\n"
                                "<Limits><Limit limitCode=\"010\" minValue=\"0\" "
                                "maxValue=\"1\">L</Limit></Limits>\n"
                                "<CalibrationKoefs><Calibrate code=\"010\" min=\"0\" "
                                "max=\"1\">C</Calibrate>"
                                "</CalibrationKoefs>\n"
                                "<Leds><Led label=\"E\"><LedMask code=\"010\" "
                                "mask=\"1\"/></Led></Leds>\n"
                                "<BinaryOptions>\n"
                                "<CheckBox code=\"0700\" mask=\"1\" onCommand=\"8001\" "
                                "offCommand=\"4001\">A</CheckBox>\n"
                                "<CheckBox code=\"0700\" mask=\"4\" onCommand=\"8004&#13;P0700 "
                                "0002\" "
                                "offCommand=\"4004\">B</CheckBox>\n" // line 15
                                "<CheckBox code=\"0700\" mask=\"8\" onCommand=\"8008\" "
                                "offCommand=\"4008\">C</CheckBox>\n"
                                "</BinaryOptions>\n"
                                "<Buttons><Button name=\"laser\" code=\"0700\" onCommand=\"0002\" "
                                "offCommand=\"0010\"/>\n"
                                "<Button name=\"laser\" code=\"0700\" onCommand=\"0002\" "
                                "offCommand=\"\"/></Buttons>"; // line 19
        DeviceLoad l;
        l.load(descriptionFile(body));
        QCOMPARE(l.recorder.events,
                 (QStringList{"error: Config line 7: the register \"010\" is left out: it is not a "
                              "register code (four hexadecimal digits)",
                              "log: [INFO][xmlReader] Incorrect calibrate tag. Line 11 : ",
                              "error: Config line 15: the check box \"B\" is left out: its "
                              "onCommand \"8004\\rP0700 0002\" is not a value (one to four "
                              "hexadecimal digits)",
                              "error: Config line 19: the button \"laser\" is left out: its "
                              "offCommand \"\" is not a value (one to four hexadecimal digits)",
                              "end: true"}));
        QCOMPARE(l.device.commands.keys(), (QStringList{"0100", "0101", "0102", "0700"}));
        // Only the Current control survives: Broken and Broken reading both name the dropped
        // register 010.
        QCOMPARE(l.device.paramControls.size(), 1);
        QVERIFY(l.device.limits.isEmpty());
        QVERIFY(l.device.calibrations.isEmpty());
        // The LED itself stays; only its mask naming 010 is dropped, which leaves it with no
        // masks.
        QCOMPARE(l.device.leds.size(), 1);
        QVERIFY(l.device.leds.first().masks.isEmpty());
        QStringList boxes;
        for (const binaryOption_t &o : qAsConst(l.device.binaryOptions)) {
            boxes << o.text;
            // Each kept option has its own check box carrying its own text, so leaving B out did
            // not shift texts between the boxes.
            QCOMPARE(o.checkBox->text(), o.text);
        }
        QCOMPARE(boxes, (QStringList{"A", "C"}));
        // The later laser button, left out, does not take the place of the sound one.
        QVERIFY(l.device.hasLaser);
        QCOMPARE(l.device.buttons.value("laser").offCommand, QStringLiteral("0010"));
        QCOMPARE(unfit(l.device), QString());
    }

    // A file full of bad entries names the first twenty and counts the rest in one line, so
    // that the console stays readable and the load quick.
    void manyBadEntriesAreCounted()
    {
        QByteArray body = "<BinaryOptions>\n";
        for (int i = 0; i < 500; ++i)
            body += "<CheckBox code=\"0700\" onCommand=\"1&#13;\" offCommand=\"0\">B</CheckBox>\n";
        body += "<CheckBox code=\"0700\" onCommand=\"1\" offCommand=\"0\">Good</CheckBox>\n"
                "</BinaryOptions>";
        DeviceLoad l;
        l.load(descriptionFile(body));
        // Twenty named faults plus one count line; 500 minus the 20 named gives the 480 in the
        // last message.
        QCOMPARE(l.recorder.errors.size(), 21);
        // The named faults carry consecutive lines, from 6 for the first box to 25 for the
        // twentieth.
        for (int i = 0; i < 20; ++i)
            QCOMPARE(
                l.recorder.errors.at(i),
                QStringLiteral("Config line %1: the check box \"B\" is left out: its onCommand "
                               "\"1\\r\" is not a value (one to four hexadecimal digits)")
                    .arg(6 + i));
        QCOMPARE(l.recorder.errors.last(),
                 QStringLiteral("Config: 480 more faults of the description are not named one "
                                "by one"));
        QCOMPARE(l.recorder.ends, QList<bool>{true});
        // The count line comes before the end signal, which stays last.
        QCOMPARE(l.recorder.events.last(), QStringLiteral("end: true"));
        // Only the good box loads, so every bad box was dropped, not only the twenty that were
        // named.
        QCOMPARE(l.device.binaryOptions.size(), 1);

        // The count starts again with every reading.
        l.load(descriptionFile("<Commands><Command code=\"1\"/></Commands>"));
        // The second file has a single one-digit register, so exactly one error shows that the
        // count from the first load did not carry over.
        QCOMPARE(l.recorder.errors.size(), 1);
    }

    // A code written again and again in one section: the later register stands each time, and
    // the repetitions are notes, not faults, the first ones named and the rest counted.
    void manyRepeatedCodesAreNotedNotFaulted()
    {
        QByteArray body = "<Commands>\n";
        for (int i = 0; i < 31; ++i)
            body += "<Command code=\"0100\" divider=\"" + QByteArray::number(i + 1) + "\"/>\n";
        body += "</Commands>";
        DeviceLoad l;
        l.load(descriptionFile(body));
        QCOMPARE(l.recorder.errors, QStringList());
        // 30 repetitions: twenty named notes plus one count line for the remaining 10.
        QCOMPARE(l.recorder.notes.size(), 21);
        QCOMPARE(l.recorder.notes.first(),
                 QStringLiteral("Config line 7: the register \"0100\" replaces the one of line 6"));
        QCOMPARE(l.recorder.notes.last(),
                 QStringLiteral("Config: 10 more notes on the description are not named one by "
                                "one"));
        QCOMPARE(l.device.commands.size(), 1);
        // Divider 31 belongs to the last entry, so the latest repetition is the one kept.
        QCOMPARE(l.device.commands.value(QStringLiteral("0100"))->divider(), 31.0);
        QCOMPARE(l.recorder.ends, QList<bool>{true});
    }
};

QTEST_MAIN(tst_XmlReaderCommands)
#include "tst_xmlreader_commands.moc"

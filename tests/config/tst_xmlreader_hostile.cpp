/*
 * Feeds device descriptions that carry hostile values and structures to the config reader, then
 * checks three things for each case: the exact console events, one probed fact of the loaded
 * device, and the bounds that every load must keep on dividers and delays. Each data row pairs a
 * generated description file with the messages it must produce. Messages written with a "note: "
 * prefix are expected as notes, all others as errors, and every list ends with "end: true". The
 * static probe turns one part of a loaded device_t into text, so each row compares against a
 * single string. Further tests check that edge values load silently, that a truncated file never
 * reports an end, and that model names in the common config are cleaned.
 */
#include "readertestsupport.h"

#include "app/appsettings.h"
#include "app/sharedconstants.h"
#include "device/command.h"
#include "device/devicelimit.h"
#include "widgets/parametercontroller.h"

#include <QCheckBox>
#include <QtTest>

// Hostile values and structures in a description: each is named on the console with its line
// and left out, or read with the format's default or a bound; the rest of the description
// loads as it would without it, and a description that was cut short never counts as loaded.
class tst_XmlReaderHostile : public QObject
{
    Q_OBJECT

    // One fact of a loaded description, as text.
    static QString probe(const device_t &d, const QString &what)
    {
        // The text before the first colon picks the fact. For "divider:0100" the key is "divider"
        // and the code is "0100". A key without a colon leaves the code empty, which only the
        // facts that need no register use.
        const QString key = what.section(':', 0, 0);
        const QString code = what.section(':', 1);
        QStringList out;
        // Divider and unit look the register up by its code. Every row that asks for them names a
        // register its description defines.
        if (key == "divider")
            return QString::number(d.commands.value(code)->divider());
        if (key == "unit")
            return d.commands.value(code)->unitText();
        // Gives the codes in the order the container's keys() returns them. The expected strings
        // list them ascending, e.g. "0100,0300".
        if (key == "codes")
            return d.commands.keys().join(',');
        // List facts add one entry per item and are joined with '|' at the end. When nothing is
        // kept the result is an empty string, which is what the rows expecting a dropped limit,
        // coefficient or LED compare against.
        if (key == "limits") {
            for (DeviceLimit *limit : d.limits)
                out << limit->name();
        } else if (key == "calibrations") {
            for (const calibration_t &c : d.calibrations)
                out << c.name;
        } else if (key == "controls") {
            // Controls are counted, not named, so a row only sees whether a control was kept.
            return QString::number(d.paramControls.size());
        } else if (key == "leds") {
            // Each LED prints as its label, then one "mask=message" per condition with the mask in
            // lower-case hexadecimal, all joined by ':'. A label "E" with mask 1 and message "Hot"
            // gives "E:1=Hot"; with no message it gives "E:1=".
            for (const leds_t &led : d.leds) {
                QStringList parts{led.label};
                for (const ledMask_t &m : led.masks)
                    parts << QString::number(m.mask, 16) + "=" + m.message;
                out << parts.join(':');
            }
        } else if (key == "options") {
            // Each option prints its caption, its mask in hexadecimal and the check box's own
            // text. So "Ext:0:Ext" shows both the kept caption and a mask read as 0, and the mask
            // "000A" prints as "a".
            for (const binaryOption_t &o : d.binaryOptions)
                out << o.text + ":" + QString::number(o.mask, 16) + ":" + o.checkBox->text();
        } else if (key == "delays") {
            // Delays print as shortest/longest/stop in milliseconds. A Device giving none reads
            // "50/1000/900", as the rows with unreadable values show.
            return QStringLiteral("%1/%2/%3")
                .arg(d.minCommandDelayMs)
                .arg(d.maxCommandDelayMs)
                .arg(d.stopCommandDelayMs);
        } else if (key == "name") {
            // Name, description, image and link come back as stored after cleaning, so a rejected
            // picture or link reads as empty.
            return d.name;
        } else if (key == "description") {
            return d.description;
        } else if (key == "image") {
            return d.image;
        } else if (key == "link") {
            return d.link;
        }
        // Reached by the list facts and by any unknown key; an unknown key returns an empty
        // string.
        return out.join('|');
    }

private slots:
    // Runs before every row, so any text built from the temperature symbol is the same in each.
    void init() { globalAppSettings.setTemperatureSymbol(QStringLiteral("C")); }
    // Runs after every row, so what one load left behind is flushed before the next row loads.
    void cleanup() { flushDeferredDeletes(); }

    // The Device start tag is on line 4 and the body starts on line 5; a section after the
    // standard registers is on line 6.
    void hostileValuesAreNamed_data()
    {
        // Each row carries the file to load, the console messages expected in order, the fact to
        // probe and its expected text.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("probe");
        QTest::addColumn<QString>("expected");

        const QByteArray commands = standardCommands() + "\n";

        // Dividers: 1 in place of one that shows nothing sound.
        for (const char *divider : {"0", "-0", "nan", "-inf", "inf", "-10", "1e300", "1e-300",
                                    "0.0001", "1e7", "abc", "2,5", ""}) {
            // Every value here is either outside 0.001 to 1000000 or not a number. "-0" is zero,
            // "2,5" uses a comma, "1e7" is ten million and "0.0001" is below the floor. The same
            // message names each one, and the register keeps dividing by 1.
            QTest::newRow(qPrintable(QStringLiteral("divider \"%1\"").arg(divider)))
                << descriptionFile(QByteArray("<Commands><Command code=\"0100\" divider=\"")
                                   + divider + "\" unit=\"mA\"/></Commands>")
                << QStringList{QStringLiteral("Config line 5: the register \"0100\" is read with "
                                              "the divider 1: its divider \"%1\" is not a number "
                                              "from 0.001 to 1000000")
                                   .arg(divider)}
                << "divider:0100"
                << "1";
        }

        // A code written twice in one section: noted (not as a fault), and the later stands, as
        // it does when it comes in another section.
        QTest::newRow("second register of a code")
            << descriptionFile("<Commands>\n<Command code=\"0100\" unit=\"A\"/>\n"
                               "<Command code=\"0100\" unit=\"V\"/>\n</Commands>")
            << QStringList{"note: Config line 7: the register \"0100\" replaces the one of line 6"}
            << "unit:0100"
            << "V";
        // Codes match regardless of letter case, so "0a1a" and "0A1A" reach the same register. The
        // later spelling becomes the key, and the note names both spellings.
        QTest::newRow("second register of a code in another letter case")
            << descriptionFile("<Commands>\n<Command code=\"0a1a\"/>\n<Command code=\"0A1A\" "
                               "unit=\"V\"/>\n</Commands>")
            << QStringList{"note: Config line 7: the register \"0A1A\" replaces \"0a1a\" of line "
                           "6, "
                           "the same register to the device"}
            << "unit:0A1A"
            << "V";

        // Fixed bounds of a limit.
        const auto limitRow
            = [&commands](const char *name, const QByteArray &attributes, const QString &reason) {
                  // The limit sits on the standard register "0100". When it is left out, the
                  // limits probe reads empty.
                  QTest::newRow(name)
                      << descriptionFile(commands + "<Limits><Limit limitCode=\"0100\" "
                                         + attributes + ">L</Limit></Limits>")
                      << QStringList{"Config line 6: the limit \"L\" is left out: " + reason}
                      << "limits" << QString();
              };
        // These rows give a fixed bound that is NaN, infinite or not a number, or a minimum above
        // the maximum. Every one of them drops the limit.
        limitRow("limit minValue nan", "minValue=\"nan\" maxValue=\"10\"",
                 "its minValue \"nan\" is not a finite number");
        limitRow("limit maxValue inf", "minValue=\"0\" maxValue=\"inf\"",
                 "its maxValue \"inf\" is not a finite number");
        // A register given for the other bound does not save a limit whose fixed bound is not
        // finite. Each bound is checked on its own.
        limitRow("limit minValue -inf beside a max register", "minValue=\"-inf\" maxCode=\"0102\"",
                 "its minValue \"-inf\" is not a finite number");
        limitRow("limit maxValue nan beside a min register", "minCode=\"0101\" maxValue=\"nan\"",
                 "its maxValue \"nan\" is not a finite number");
        limitRow("limit minValue not a number", "minValue=\"low\" maxValue=\"90\"",
                 "its minValue \"low\" is not a finite number");
        // Equal bounds are not a fault: the sound load keeps a limit whose minValue and maxValue
        // are both -1e3. Only a strictly larger minimum drops it.
        limitRow("limit minValue above maxValue", "minValue=\"90\" maxValue=\"10\"",
                 "its minValue \"90\" is above its maxValue \"10\"");
        // A fixed bound past what the register holds is named; the editor stops at the
        // register's end, so the limit stays.
        QTest::newRow("limit maxValue past the register")
            << descriptionFile(commands
                               + "<Limits><Limit limitCode=\"0100\" minValue=\"-1\" "
                                 "maxValue=\"1e300\">L</Limit></Limits>")
            << QStringList{"Config line 6: the limit \"L\": its minValue \"-1\" is past what the "
                           "register \"0100\" holds (0 to 655.35)",
                           "Config line 6: the limit \"L\": its maxValue \"1e300\" is past what "
                           "the register \"0100\" holds (0 to 655.35)"}
            << "limits"
            << "L";
        // 655.36 is one step of the divider 100 past 655.35, which is 0 to 65535 over the divider
        // the control rows give "0100". The coefficient is named but kept.
        QTest::newRow("calibration max past the register")
            << descriptionFile(commands
                               + "<CalibrationKoefs><Calibrate code=\"0100\" min=\"0\" "
                                 "max=\"655.36\">Gain</Calibrate></CalibrationKoefs>")
            << QStringList{"Config line 6: the calibration coefficient \"Gain\": its max "
                           "\"655.36\" is past what the register \"0100\" holds (0 to 655.35)"}
            << "calibrations"
            << "Gain";
        // The line feed is read as a blank, so the kept name is "Cur rent", while the message
        // shows the written name with \n escaped.
        QTest::newRow("limit name with a line feed")
            << descriptionFile(commands
                               + "<Limits><Limit limitCode=\"0100\" minValue=\"1\" "
                                 "maxValue=\"2\">Cur&#10;rent</Limit></Limits>")
            << QStringList{"Config line 6: the limit \"Cur rent\" is read with the name \"Cur "
                           "rent\": its name \"Cur\\nrent\" holds control characters"}
            << "limits"
            << "Cur rent";

        // Calibration ranges.
        const auto calibrationRow
            = [&commands](const char *name, const QByteArray &attributes, const QString &reason) {
                  // Same shape as the limit rows, for a coefficient on "0100" in the
                  // CalibrationKoefs section.
                  QTest::newRow(name)
                      << descriptionFile(commands + "<CalibrationKoefs><Calibrate code=\"0100\" "
                                         + attributes + ">Gain</Calibrate></CalibrationKoefs>")
                      << QStringList{"Config line 6: the calibration coefficient "
                                     "\"Gain\" is left out: "
                                     + reason}
                      << "calibrations" << QString();
              };
        calibrationRow("calibration min nan", "min=\"nan\" max=\"1\"",
                       "its min \"nan\" is not a finite number");
        calibrationRow("calibration max inf", "min=\"0\" max=\"inf\"",
                       "its max \"inf\" is not a finite number");
        calibrationRow("calibration min not a number", "min=\"abc\" max=\"1\"",
                       "its min \"abc\" is not a finite number");
        // As with limits, min equal to max is taken, as the sound load's coefficient with min and
        // max both 0 shows.
        calibrationRow("calibration min above max", "min=\"2\" max=\"1\"",
                       "its min \"2\" is above its max \"1\"");

        // The delays of the Device.
        const auto delayRow = [](const QString &name, const QByteArray &attributes,
                                 const QString &message, const QString &delays) {
            QTest::newRow(qPrintable(name))
                << descriptionFile("", "id=\"0016\" name=\"Test\" " + attributes)
                << QStringList{"Config line 4: the device 0016 is read with " + message} << "delays"
                << delays;
        };
        // Any stop pause over 5000 is cut to 5000. This includes 2147483648 and 4294967296, one
        // past the largest signed and unsigned 32-bit values, and a 23-digit number past any
        // 64-bit integer; each still reads 5000.
        for (const char *huge : {"5001", "600000", "2147483648", "4294967295", "4294967296",
                                 "99999999999999999999999"})
            delayRow(QStringLiteral("stop pause %1").arg(huge),
                     QByteArray("stopCommandDelayMs=\"") + huge + "\"",
                     QStringLiteral("the stop pause 5000 ms: its stopCommandDelayMs \"%1\" is "
                                    "longer than any device needs")
                         .arg(huge),
                     "50/1000/5000");
        // Anything that is not a plain whole number of milliseconds falls back to the stop pause
        // 900. That covers a sign, a fraction, hex letters, a word or nothing at all.
        for (const char *none : {"-1", "nan", "1A", "", "soon", "1.5", "+5"})
            delayRow(QStringLiteral("stop pause \"%1\"").arg(none),
                     QByteArray("stopCommandDelayMs=\"") + none + "\"",
                     QStringLiteral("the stop pause 900 ms: its stopCommandDelayMs \"%1\" is not "
                                    "a number of milliseconds")
                         .arg(none),
                     "50/1000/900");
        // The longest commands delay has the same cap of 5000 as the stop pause. The other two
        // delays keep their defaults of 50 and 900.
        delayRow("longest commands delay 600000", "maxCommandDelayMs=\"600000\"",
                 "the longest commands delay 5000 ms: its maxCommandDelayMs \"600000\" is longer "
                 "than any device needs",
                 "50/5000/900");
        // An unreadable shortest delay falls back to the default 50, and the message names that
        // value.
        delayRow("shortest commands delay x", "minCommandDelayMs=\"x\"",
                 "the shortest commands delay 50 ms: its minCommandDelayMs \"x\" is not a number "
                 "of milliseconds",
                 "50/1000/900");
        // The shortest is what the device needs between two commands: it stays the floor.
        delayRow("shortest commands delay above the longest",
                 "minCommandDelayMs=\"2000\" maxCommandDelayMs=\"100\"",
                 "the commands delays 2000 to 2000 ms: its shortest commands delay 2000 ms is "
                 "longer than its longest 100 ms",
                 "2000/2000/900");

        // Texts that are shown: taken without their control characters.
        QTest::newRow("model name with a right-to-left override")
            << descriptionFile("", "id=\"0016\" name=\"&#x202E;Evil\"")
            << QStringList{"Config line 4: the device 0016 is read with the name \"Evil\": its "
                           "name \"\\u202EEvil\" holds control characters"}
            << "name"
            << "Evil";
        // CR and LF together become one blank, giving "TLD [1] FORGED" on a single line. The name
        // can then no longer start a line of its own wherever it is printed.
        QTest::newRow("model name with CR LF and a forged log line")
            << descriptionFile("", "id=\"0016\" name=\"TLD&#13;&#10;[1] FORGED\"")
            << QStringList{"Config line 4: the device 0016 is read with the name \"TLD [1] "
                           "FORGED\": its name \"TLD\\r\\n[1] FORGED\" holds control characters"}
            << "name"
            << "TLD [1] FORGED";
        // Each row puts the unit on register "0100" in an otherwise empty description. It passes
        // the written text with escapes and the shown text after cleaning.
        const auto unitRow
            = [](const char *name, const QByteArray &unit, const QString &written,
                 const QString &shown) {
                  QTest::newRow(name)
                      << descriptionFile("<Commands><Command code=\"0100\" unit=\"" + unit
                                         + "\"/></Commands>")
                      << QStringList{"Config line 5: the register \"0100\" is read with the unit \""
                                     + shown + "\": its unit \"" + written
                                     + "\" holds control characters"}
                      << "unit:0100" << shown;
              };
        // Across these rows, line breaks (CR, LF, the line separator) inside the text become a
        // blank, and a break at the end leaves nothing. The direction override, the C1 control and
        // the zero-width space are removed without a blank.
        unitRow("unit with a CR", "m&#13;A", "m\\rA", "m A");
        unitRow("unit with a line feed at the end", "mA&#10;", "mA\\n", "mA");
        unitRow("unit with a right-to-left override", "&#x202E;Am", "\\u202EAm", "Am");
        unitRow("unit with a C1 control", "&#x9B;31mA", "\\x9B31mA", "31mA");
        unitRow("unit with a zero-width space", "m&#x200B;A", "m\\u200BA", "mA");
        unitRow("unit with a line separator", "m&#x2028;A", "m\\u2028A", "m A");
        // The description keeps its own line feeds and tabs, as the sound load shows, but loses
        // the direction override. The blank after the override was written in the text, not added.
        QTest::newRow("description with a direction override")
            << descriptionFile("<Content><Description>Driver&#x202E; x</Description></Content>")
            << QStringList{"Config line 5: the device 0016 is read with the description \"Driver "
                           "x\": its description \"Driver\\u202E x\" holds control characters"}
            << "description"
            << "Driver x";
        // A picture must be a file name in the folder "devices". Parent steps, an absolute path,
        // backslash steps through a subfolder and control characters each drop it, leaving the
        // image empty.
        QTest::newRow("picture out of the folder")
            << descriptionFile("<Content><Image>../../etc/passwd</Image></Content>")
            << QStringList{"Config line 5: the picture \"../../etc/passwd\" is left out: it is "
                           "not a file name in the folder \"devices\""}
            << "image" << QString();
        QTest::newRow("picture at an absolute path")
            << descriptionFile("<Content><Image>/etc/passwd</Image></Content>")
            << QStringList{"Config line 5: the picture \"/etc/passwd\" is left out: it is not a "
                           "file name in the folder \"devices\""}
            << "image" << QString();
        QTest::newRow("picture out of the folder through a subfolder")
            << descriptionFile("<Content><Image>tld/..\\..\\secret.png</Image></Content>")
            << QStringList{"Config line 5: the picture \"tld/..\\..\\secret.png\" is left out: "
                           "it is not a file name in the folder \"devices\""}
            << "image" << QString();
        QTest::newRow("picture with a line feed")
            << descriptionFile("<Content><Image>a&#10;.png</Image></Content>")
            << QStringList{"Config line 5: the picture \"a\\n.png\" is left out: it is not a "
                           "file name in the folder \"devices\""}
            << "image" << QString();
        // A link is dropped whole, never cleaned. Markup, a blank, a line feed or a direction
        // override each leave it empty, and the message shows the text with control characters
        // escaped.
        const auto linkRow = [](const char *name, const QByteArray &link, const QString &shown) {
            QTest::newRow(name) << descriptionFile("<Content><Link>" + link + "</Link></Content>")
                                << QStringList{"Config line 5: the product link \"" + shown
                                               + "\" is left out: it is not an address"}
                                << "link" << QString();
        };
        // The entities decode before the check, so the text judged is the markup itself, quotes
        // and angle brackets included.
        linkRow("product link with markup", "\"&gt;&lt;img src=\"x\"&gt;", "\"><img src=\"x\">");
        linkRow("product link with a blank", "https://drivant.example/a b",
                "https://drivant.example/a b");
        linkRow("product link with a line feed", "https://drivant.example/&#10;x",
                "https://drivant.example/\\nx");
        linkRow("product link with a direction override", "https://drivant.example/&#x202E;",
                "https://drivant.example/\\u202E");

        // Parameter controls.
        QTest::newRow("control bounds in other steps than the set-point")
            << descriptionFile(commands
                               + "<ParamControls><Param min=\"0101\" max=\"0102\" value=\"0100\" "
                                 "real=\"0103\">Current</Param></ParamControls>")
            << QStringList{"Config line 6: the control \"Current\": its min register \"0101\" has "
                           "the divider 1, its set-point register \"0100\" the divider 100",
                           "Config line 6: the control \"Current\": its max register \"0102\" has "
                           "the divider 1, its set-point register \"0100\" the divider 100"}
            << "controls"
            << "1";
        // Only "0401" differs from the set-point "0400" in holding a temperature; "0402" matches
        // it, so one message comes. As with bounds in other steps, the control is still kept.
        QTest::newRow("control bound that is no temperature")
            << descriptionFile(
                   "<Commands><Command code=\"0400\" divider=\"100\" isTemperature=\"\" "
                   "isSigned=\"\"/><Command code=\"0401\" divider=\"100\" isSigned=\"\"/>"
                   "<Command code=\"0402\" divider=\"100\" isTemperature=\"\" isSigned=\"\"/>"
                   "</Commands>\n<ParamControls><Param min=\"0401\" max=\"0402\" "
                   "value=\"0400\">T</Param></ParamControls>")
            << QStringList{"Config line 6: the control \"T\": its set-point register \"0400\" "
                           "holds a temperature, its min register \"0401\" does not"}
            << "controls"
            << "1";
        // A control given only a reading register still counts, and its title is cleaned like
        // other shown texts.
        QTest::newRow("control title with a line feed")
            << descriptionFile(commands
                               + "<ParamControls><Param real=\"0103\">Cur&#10;rent</Param>"
                                 "</ParamControls>")
            << QStringList{"Config line 6: the control \"Cur rent\" is read with the title \"Cur "
                           "rent\": its title \"Cur\\nrent\" holds control characters"}
            << "controls"
            << "1";

        // LED indicators.
        QTest::newRow("LED label with a direction override")
            << descriptionFile(commands
                               + "<Leds><Led label=\"&#x202E;Err\"><LedMask code=\"0700\" "
                                 "mask=\"1\"/></Led></Leds>")
            << QStringList{"Config line 6: the LED \"Err\" is read with the label \"Err\": its "
                           "label \"\\u202EErr\" holds control characters"}
            << "leds"
            << "Err:1=";
        // A label made of nothing but control characters would clean to nothing, so the whole LED
        // is dropped and the probe reads empty.
        QTest::newRow("LED label of control characters only")
            << descriptionFile(commands
                               + "<Leds><Led label=\"&#13;\"><LedMask code=\"0700\" "
                                 "mask=\"1\"/></Led></Leds>")
            << QStringList{"Config line 6: the LED \"\\r\" is left out: its label holds nothing "
                           "but control characters"}
            << "leds" << QString();
        // A condition's message is cleaned too. The message names the condition by its register
        // and its LED.
        QTest::newRow("LED message with a forged line")
            << descriptionFile(commands
                               + "<Leds><Led label=\"E\"><LedMask code=\"0700\" "
                                 "mask=\"1\">Hot&#10;FORGED</LedMask></Led></Leds>")
            << QStringList{"Config line 6: the condition on \"0700\" of the LED \"E\" is read "
                           "with the message \"Hot FORGED\": its message \"Hot\\nFORGED\" holds "
                           "control characters"}
            << "leds"
            << "E:1=Hot FORGED";
        // A mask that does not convert reads 0, as the format says; a note names it.
        for (const char *mask : {"zz", "-1", "", "100000000"})
            QTest::newRow(qPrintable(QStringLiteral("LED mask \"%1\"").arg(mask)))
                << descriptionFile(commands
                                   + "<Leds><Led label=\"E\"><LedMask code=\"0700\" mask=\"" + mask
                                   + "\">Hot</LedMask></Led></Leds>")
                << QStringList{QStringLiteral("note: Config line 6: the condition on \"0700\" of "
                                              "the LED \"E\" is read with the mask 0: its mask "
                                              "\"%1\" is not a hexadecimal number of at most 32 "
                                              "bits")
                                   .arg(mask)}
                << "leds"
                << "E:0=Hot";
        // Only the outer LED is dropped. The inner one is read as an LED of its own, giving
        // "Inner:2=".
        QTest::newRow("LED inside an LED")
            << descriptionFile(commands
                               + "<Leds><Led label=\"Outer\"><LedMask code=\"0700\" mask=\"1\"/>"
                                 "<Led label=\"Inner\"><LedMask code=\"0700\" mask=\"2\"/></Led>"
                                 "</Led></Leds>")
            << QStringList{"Config line 6: the LED \"Outer\" is left out: a <Led> starts inside "
                           "it"}
            << "leds"
            << "Inner:2=";

        // Option check boxes.
        const QByteArray box = "<BinaryOptions><CheckBox code=\"0700\" onCommand=\"1\" "
                               "offCommand=\"0\" ";
        // Both the caption and the check box text read "Ext mod", so the box shows the cleaned
        // caption.
        QTest::newRow("check box caption with a line feed")
            << descriptionFile(commands + box + "mask=\"4\">Ext&#10;mod</CheckBox></BinaryOptions>")
            << QStringList{"Config line 6: the check box \"Ext mod\" is read with the caption "
                           "\"Ext mod\": its caption \"Ext\\nmod\" holds control characters"}
            << "options"
            << "Ext mod:4:Ext mod";
        // Option masks follow the LED mask rule. An empty written mask counts as written and gets
        // the note, while the sound load shows that an absent mask reads 0 silently.
        for (const char *mask : {"zz", "-1"})
            QTest::newRow(qPrintable(QStringLiteral("check box mask \"%1\"").arg(mask)))
                << descriptionFile(commands + box + "mask=\"" + mask
                                   + "\">Ext</CheckBox></BinaryOptions>")
                << QStringList{QStringLiteral("note: Config line 6: the check box \"Ext\" is read "
                                              "with the mask 0: its mask \"%1\" is not a "
                                              "hexadecimal number of at most 32 bits")
                                   .arg(mask)}
                << "options"
                << "Ext:0:Ext";
        // An option that can start or stop the laser or the TEC is kept, with a note.
        const auto runningRow = [&](const char *name, const QByteArray &attributes,
                                    const QString &what, const QString &code, const QString &mask) {
            // Each row puts one check box on the register named in its attributes. It expects a
            // note, not an error, and the option kept with its mask.
            QTest::newRow(name) << descriptionFile(commands + "<BinaryOptions><CheckBox "
                                                   + attributes
                                                   + ">Trig</CheckBox></BinaryOptions>")
                                << QStringList{"note: Config line 6: the check box \"Trig\" can "
                                               "switch "
                                               "the "
                                               + what
                                               + " (its mask or its commands hold the running bit "
                                                 "of the register \""
                                               + code
                                               + "\"): only a click on it sends it, the window "
                                                 "never does on its own"}
                                << "options"
                                << "Trig:" + mask + ":Trig";
        };
        // The mask "000A" reads as 0xa and prints "a". The note names the laser and the register
        // "0700".
        runningRow("laser option with the running bit in its mask",
                   "code=\"0700\" mask=\"000A\" onCommand=\"800A\" offCommand=\"400A\"", "laser",
                   "0700", "a");
        // With no mask attribute the mask reads 0, yet the note still comes. The code written
        // "0a1a" is named "0A1A" in it.
        runningRow("TEC option with the running bit in its on command",
                   "code=\"0a1a\" onCommand=\"8002\" offCommand=\"4000\"", "TEC", "0A1A", "0");
        // The mask 1 and the on command 8001 differ from the first row, yet the note still comes
        // and the option keeps mask 1.
        runningRow("laser option whose off command stops the laser",
                   "code=\"0700\" mask=\"1\" onCommand=\"8001\" offCommand=\"4003\"", "laser",
                   "0700", "1");
        // Buttons are not probed. Listing the codes shows that the rest of the description, the
        // standard registers, loaded past the note.
        QTest::newRow("button mask zz")
            << descriptionFile(commands
                               + "<Buttons><Button name=\"laser\" code=\"0700\" onCommand=\"2\" "
                                 "offCommand=\"10\" mask=\"zz\"/></Buttons>")
            << QStringList{"note: Config line 6: the button \"laser\" is read with the mask 0: its "
                           "mask \"zz\" is not a hexadecimal number of at most 32 bits"}
            << "codes"
            << "0100,0101,0102,0103,0700,0A1A";

        // Structure.
        const QByteArray nested = "<Commands><Command code=\"0100\"/></Commands>\n"
                                  "<Device id=\"%1\" name=\"Inner\" stopCommandDelayMs=\"1\">"
                                  "<Commands><Command code=\"0200\"/></Commands></Device>\n"
                                  "<Commands><Command code=\"0300\"/></Commands>";
        const QString nestedMessage = "Config line 6: a <Device> inside the description is left "
                                      "out: descriptions do not nest; nothing in it is read";
        // QByteArray(nested) is a new object, so replace leaves the const nested untouched for the
        // next row. Whether or not the inner id matches, the inner Device is skipped whole and
        // "0300" after it is still read.
        QTest::newRow("Device of the same id inside the wanted one")
            << descriptionFile(QByteArray(nested).replace("%1", "0016"))
            << QStringList{nestedMessage} << "codes"
            << "0100,0300";
        QTest::newRow("Device of another id inside the wanted one")
            << descriptionFile(QByteArray(nested).replace("%1", "0017"))
            << QStringList{nestedMessage} << "codes"
            << "0100,0300";
        // An entry of one section inside another is not read there, as the format says (a note
        // names the outermost one); the section's own entries around and inside it are.
        QTest::newRow("Limits inside Leds")
            << descriptionFile(commands
                               + "<Leds><Limits><Limit limitCode=\"0100\" minValue=\"0\" "
                                 "maxValue=\"1\">L</Limit></Limits><Led label=\"E\"><LedMask "
                                 "code=\"0700\" mask=\"1\"/></Led></Leds>")
            << QStringList{"note: Config line 6: the <Limit> inside <Leds> is not read: it counts "
                           "only "
                           "inside <Limits>"}
            << "leds"
            << "E:1=";
        // The Led is not read, yet the Command "0200" inside it is, so the codes become
        // "0100,0200".
        QTest::newRow("LED inside Commands around a register")
            << descriptionFile("<Commands><Command code=\"0100\"/><Led label=\"E\"><LedMask "
                               "code=\"0100\"/><Command code=\"0200\"/></Led></Commands>")
            << QStringList{"note: Config line 5: the <Led> inside <Commands> is not read: it "
                           "counts only "
                           "inside <Leds>"}
            << "codes"
            << "0100,0200";
        // Unlike a stray entry, a Device inside a section is an error rather than a note. Its
        // "0200" is not read even though it is a Command.
        QTest::newRow("Device inside a section")
            << descriptionFile("<Commands><Command code=\"0100\"/><Device id=\"0016\"><Command "
                               "code=\"0200\"/></Device><Command code=\"0300\"/></Commands>")
            << QStringList{"Config line 5: the <Device> inside <Commands> is left out: a "
                           "description does not stand inside a section; nothing in it is read"}
            << "codes"
            << "0100,0300";
    }

    // Loads the row's file, then checks the console events in order, the probed fact, and the
    // bounds that hold for any load.
    void hostileValuesAreNamed()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, messages);
        QFETCH(QString, probe);
        QFETCH(QString, expected);
        DeviceLoad l;
        l.load(file);
        // The expected list is built in the row's order, so a message that comes out in another
        // order fails the comparison.
        QStringList events;
        // A message written as "note: ..." is a remark that changes nothing, not a fault.
        for (const QString &message : qAsConst(messages))
            events << (message.startsWith("note: ") ? message : "error: " + message);
        // Every row's load finishes, so the last expected event is always "end: true".
        events << "end: true";
        QCOMPARE(l.recorder.events, events);
        // The fetched QString named probe hides the static method, so this-> is needed to call it.
        QCOMPARE(this->probe(l.device, probe), expected);
        // Whatever was written, every register divides by a sound number.
        for (Command *c : qAsConst(l.device.commands))
            QVERIFY(c->divider() >= 0.001 && c->divider() <= 1000000);
        // The stop pause is capped at 5000. The shortest delay is never above the longest: the
        // 2000/100 row meets this by raising the longest to 2000.
        QVERIFY(l.device.stopCommandDelayMs <= 5000);
        QVERIFY(l.device.minCommandDelayMs <= l.device.maxCommandDelayMs);
    }

    // Values at the edges of what is taken, and texts that only look odd, load without a word.
    void soundValuesLoadWithoutAWord()
    {
        // One description with edge values in every section, all of which must load with nothing
        // but the end event.
        DeviceLoad l;
        // Non-ASCII texts are given as UTF-8 bytes. The description's line feed and tab, the
        // blanks and parentheses in the picture name, and the escaped markup in the limit name are
        // all taken as written.
        l.load(descriptionFile(
            "<Content><Image>tld-1500 (v2).png</Image>"
            "<Description>Line one\nline two,\tand a tab</Description>"
            "<Link>https://example.com/a?b=c</Link></Content>\n"
            "<Commands><Command code=\"0100\" divider=\"0.001\"/>"
            "<Command code=\"0101\" divider=\"1000000\"/><Command code=\"0102\" divider=\"1e3\"/>"
            "<Command code=\"0103\" divider=\"0.5\" unit=\"\xc2\xb5m/s\xc2\xb2\"/>"
            "<Command code=\"0104\" divider=\"10\" unit=\"(deg)\" isTemperature=\"\" "
            "isSigned=\"\"/>"
            "<Command code=\"0700\"/><Command code=\"0701\"/></Commands>\n"
            "<Limits><Limit limitCode=\"0104\" minValue=\"-1e3\" maxValue=\"-1e3\">&lt;b&gt;L"
            "&lt;/b&gt;</Limit></Limits>"
            "<CalibrationKoefs><Calibrate code=\"0102\" min=\"0\" max=\"0\">C</Calibrate>"
            "</CalibrationKoefs>"
            "<ParamControls><Param min=\"0104\" max=\"0104\" value=\"0104\">T</Param>"
            "<Param real=\"0100\">\xd0\xa2\xd0\xb5\xd0\xbc\xd0\xbf\xd0\xb5\xd1\x80\xd0\xb0\xd1"
            "\x82\xd1\x83\xd1\x80\xd0\xb0</Param></ParamControls>"
            "<Leds><Led label=\"Err\"><LedMask code=\"0701\" mask=\"0x0002\"/>"
            "<LedMask code=\"0701\" mask=\" FFFF \">\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d</LedMask>"
            "<LedMask code=\"0701\"/></Led></Leds>"
            "<BinaryOptions><CheckBox code=\"0700\" onCommand=\"1\" offCommand=\"0\">A</CheckBox>"
            "<CheckBox code=\"0700\" onCommand=\"1\" offCommand=\"0\" mask=\"8000\">B</CheckBox>"
            "</BinaryOptions>",
            "id=\"0016\" name=\"TLD \xe2\x80\x94 1500\" minCommandDelayMs=\"0\" "
            "maxCommandDelayMs=\"5000\" stopCommandDelayMs=\"5000\""));
        // Any message at all, error or note, fails this test.
        QCOMPARE(l.recorder.events, QStringList{"end: true"});
        // The divider edges 0.001 and 1000000 are taken as written, not replaced by 1.
        QCOMPARE(l.device.commands.value("0100")->divider(), 0.001);
        QCOMPARE(l.device.commands.value("0101")->divider(), 1000000.0);
        // The delays take their edge values 0 and 5000 exactly.
        QCOMPARE(probe(l.device, "delays"), QStringLiteral("0/5000/5000"));
        QCOMPARE(l.device.description, QStringLiteral("Line one\nline two,\tand a tab"));
        QCOMPARE(l.device.image, QStringLiteral("tld-1500 (v2).png"));
        QCOMPARE(l.device.limits.size(), 1);
        QCOMPARE(l.device.calibrations.size(), 1);
        QCOMPARE(l.device.paramControls.size(), 2);
        // The first mask "0x0002" keeps its prefix and the second " FFFF " its blanks, and both
        // still read. The third condition has no mask and reads 0 without a note, so the
        // conditions print 2, ffff and 0.
        QCOMPARE(probe(l.device, "leds"),
                 QString::fromUtf8("Err:2=:ffff=\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d:0="));
        // Box A has no mask and reads 0; box B keeps 8000.
        QCOMPARE(probe(l.device, "options"), QStringLiteral("A:0:A|B:8000:B"));
    }

    // A file that ends before the wanted description does is never a loaded description,
    // whatever stands before its end.
    void cutShortDescriptionIsNeverLoaded_data()
    {
        // Every row opens the wanted Device and one complete Commands section, then stops before
        // the Device ends.
        QTest::addColumn<QByteArray>("file");
        const QByteArray start = "<?xml version=\"1.0\"?>\n<Config>\n<Device id=\"0016\">\n"
                                 "<Commands><Command code=\"0100\"/></Commands>\n";
        // Even a self-closed inner Device with the same id must not be taken as the end of the
        // wanted one.
        QTest::newRow("ends after a Device of the same id inside it")
            << start + "<Device id=\"0016\"/>\n";
        QTest::newRow("ends after a Device of another id inside it")
            << start + "<Device id=\"0017\"></Device>\n";
        // The inner Leds closes, leaving the outer Leds and the Device open when the file ends.
        QTest::newRow("ends after a nested section") << start + "<Leds><Leds></Leds>\n";
        QTest::newRow("ends inside a section") << start + "<Commands><Command code=\"0200\"/>";
        // The file stops in the middle of an attribute value.
        QTest::newRow("ends inside an entry") << start + "<Commands><Command code=\"02";
    }

    // No end event may come, and the last error must be the reader's position report.
    void cutShortDescriptionIsNeverLoaded()
    {
        QFETCH(QByteArray, file);
        DeviceLoad l;
        l.load(file);
        QVERIFY(l.recorder.ends.isEmpty());
        QVERIFY(!l.recorder.errors.isEmpty());
        // On failure, QVERIFY2 prints the last error.
        QVERIFY2(l.recorder.errors.last().startsWith("Error in config at line ("),
                 qPrintable(l.recorder.errors.last()));
    }

    // The model list is shown in the model picker: its names without control characters.
    void modelNamesAreShownWithoutControlCharacters()
    {
        const QString path = writeConfigFile(
            "<Config>\n<CommonIDDevices>\n<CIDD id=\"0016\">TLD&#13;&#10;FORGED</CIDD>\n"
            "<CIDD id=\"0021\">TEC-200</CIDD><BaudRate value=\"9600\"/></CommonIDDevices>\n"
            "</Config>\n");
        xmlReader reader;
        // The recorder is bound to this reader, and its event list is compared as a whole below.
        ReaderRecorder recorder(&reader);
        QList<availableDev_t> models;
        QList<uint> bauds;
        // Fills both lists from the file; the bauds are not checked here.
        reader.parseCommonConfig(path, models, bauds);
        // One error for the first name, then the program end event. The sound model brings no
        // message.
        QCOMPARE(recorder.events,
                 (QStringList{"error: Config line 3: the model 0016 is read with the name \"TLD "
                              "FORGED\": its name \"TLD\\r\\nFORGED\" holds control characters",
                              "program end: true"}));
        // The cleaned model stays in the list and keeps its place before the sound one.
        QCOMPARE(models.size(), 2);
        QCOMPARE(models.at(0).name, QStringLiteral("TLD FORGED"));
        QCOMPARE(models.at(1).name, QStringLiteral("TEC-200"));
        flushDeferredDeletes();
    }
};

// QTEST_MAIN supplies main(). With the widgets module in the build it creates a QApplication,
// which the option check boxes need.
QTEST_MAIN(tst_XmlReaderHostile)
#include "tst_xmlreader_hostile.moc"

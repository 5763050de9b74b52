/*
 * Tests the check-box file, which stores the registers behind option check boxes as "CODE:decimal"
 * lines and parses such text back into a map of 16-bit values. Each test builds a device_t in
 * memory from registers and binary options, calls CheckboxFile's lines, content, parse or
 * notSavedMessage, and compares the outcome with expected lines, entries or messages. The content
 * tests also feed in an earlier file's parsed entries, which stand in for registers the device has
 * not answered. Every test that builds a device calls clearDeviceDescription on it before
 * returning.
 */
#include "device/command.h"
#include "device/devicedescription.h"
#include "mainwindow/checkboxfile.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {
// A signed register is a SignedCommand, so a negative raw value set as ushort bits, such as -5
// stored as 0xFFFB, reads back through rawValue as -5.
Command *addRegister(device_t &d, const QString &code, int raw, bool isSigned = false)
{
    Command *c
        = isSigned ? new SignedCommand(code, "", 1, 1, false) : new Command(code, "", 1, 1, false);
    c->setRawValue(ushort(raw));
    insertCommand(d, c);
    return c;
}

// A register that the device has not answered yet.
void addUnanswered(device_t &d, const QString &code)
{
    // No setRawValue call, so the register holds no value from the device.
    insertCommand(d, new Command(code, "", 1, 1, false));
}

// Only the code and the mask matter to the file; the on and off commands are fixed placeholders.
void addOption(device_t &d, const QString &code, uint mask)
{
    binaryOption_t option;
    option.code = code;
    option.mask = mask;
    option.onCommand = QStringLiteral("1");
    option.offCommand = QStringLiteral("0");
    d.binaryOptions << option;
}

using Entries = QMap<QString, ushort>;
} // namespace

// The check-box file: one line per register behind the option check boxes, read back as the
// wanted option bits.
class tst_CheckboxFile : public QObject
{
    Q_OBJECT
private slots:
    // Rows give a register code, the raw value as an int and the exact line that
    // CheckboxFile::line must build from them.
    void lineOfOneRegister_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("raw");
        QTest::addColumn<QString>("line");
        QTest::newRow("decimal, no leading zeros") << "0700" << 0x0012 << "0700:18";
        QTest::newRow("zero") << "0700" << 0 << "0700:0";
        QTest::newRow("not read yet") << "0700" << 0xFFFF << "0700:65535";
        QTest::newRow("upper-cased") << "0a1a" << 5 << "0A1A:5";
        // The 16 bits as an unsigned number, not "-5" (which would read back as 0).
        QTest::newRow("negative") << "0B00" << -5 << "0B00:65531";
        // -32768 is 0x8000, which is 32768 as an unsigned number.
        QTest::newRow("lowest negative") << "0B00" << -32768 << "0B00:32768";
        // The code goes into the line exactly as written, with no placeholder expansion.
        QTest::newRow("per cent sign in the code") << "%2" << 7 << "%2:7";
    }

    void lineOfOneRegister()
    {
        QFETCH(QString, code);
        QFETCH(int, raw);
        QFETCH(QString, line);
        QCOMPARE(CheckboxFile::line(code, raw), line);
    }

    // The lines follow the first option of each register (0A1A, then 0700), not the order the
    // registers were added. A register's second option adds no line, and 0100, which has no
    // option, gets none. 0x0012 is written as 18.
    void oneLinePerRegisterInTheOrderOfItsFirstOption()
    {
        device_t d;
        addRegister(d, "0700", 0x0012);
        addRegister(d, "0A1A", 0x0003);
        addRegister(d, "0100", 7); // no option: no line
        addOption(d, "0A1A", 0x0001);
        addOption(d, "0700", 0x0004);
        addOption(d, "0A1A", 0x0004);
        addOption(d, "0700", 0x0008);
        QCOMPARE(CheckboxFile::lines(d), QStringList({"0A1A:3", "0700:18"}));
        clearDeviceDescription(d);
    }

    // Options naming 0800, which the description lacks, yield no line even when repeated, and they
    // do not disturb the 0700 line.
    void optionWithoutRegisterGivesNoLine()
    {
        device_t d;
        addRegister(d, "0700", 1);
        addOption(d, "0800", 0x0001);
        addOption(d, "0700", 0x0001);
        addOption(d, "0800", 0x0002);
        QCOMPARE(CheckboxFile::lines(d), QStringList({"0700:1"}));
        clearDeviceDescription(d);
    }

    void noOptionsNoLines()
    {
        device_t d;
        addRegister(d, "0700", 1);
        QVERIFY(CheckboxFile::lines(d).isEmpty());
        clearDeviceDescription(d);
    }

    // The line is upper-cased, but parse keeps keys as written, so a lookup under the
    // description's lower-case code finds nothing.
    void lowerCaseCodeIsWrittenUpperCase()
    {
        device_t d;
        addRegister(d, "0a1a", 2);
        addOption(d, "0a1a", 0x0002);
        const QStringList lines = CheckboxFile::lines(d);
        QCOMPARE(lines, QStringList({"0A1A:2"}));
        // Read back, the key is the upper-case code, which the description does not use.
        const Entries read = CheckboxFile::parse(lines.join('\n'));
        QVERIFY(!read.contains("0a1a"));
        QCOMPARE(read.value("0A1A"), ushort(2));
        clearDeviceDescription(d);
    }

    // A negative signed value survives a write and read as the same 16 bits: -5 becomes 65531,
    // which reads back as 0xFFFB.
    void negativeValueReadsBackTheSameBits()
    {
        device_t d;
        Command *offset = addRegister(d, "0B00", -5, true);
        QCOMPARE(offset->rawValue(), -5);
        addOption(d, "0B00", 0x8000);
        const Entries read = CheckboxFile::parse(CheckboxFile::lines(d).join('\n'));
        QCOMPARE(read.value("0B00"), ushort(0xFFFB));
        clearDeviceDescription(d);
    }

    // Only what the device sent is written. A register without a value keeps the line of the
    // earlier file, or gets none; with no value at all there is nothing to write. Options on
    // 0A1A, 0700 (two), 0B00 and 0C00; the earlier file is read as the window reads it.
    void whatTheDeviceHasNotSentIsNotWritten_data()
    {
        QTest::addColumn<QStringList>("unanswered");
        QTest::addColumn<QString>("earlier");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("message"); // after the file's name; empty: none
        // The full result with every register answered: option order 0A1A, 0700, 0B00, 0C00, with
        // 0B00's -5 written as 65531.
        const QStringList whole = {"0A1A:3", "0700:18", "0B00:65531", "0C00:7"};
        QTest::newRow("every register answered")
            << QStringList() << QString() << whole << QString();
        QTest::newRow("the earlier file does not count when every register answered")
            << QStringList() << "0700:4\n0A1A:0\n"
            << whole << QString();
        QTest::newRow("0700 unanswered, no earlier line")
            << QStringList({"0700"}) << "0A1A:1\n"
            << QStringList({"0A1A:3", "0B00:65531", "0C00:7"})
            << "is saved without 0700: the device has sent no value for them";
        QTest::newRow("0700 unanswered, kept in its place")
            << QStringList({"0700"}) << "0700:4\n"
            << QStringList({"0A1A:3", "0700:4", "0B00:65531", "0C00:7"})
            << "keeps its earlier values for 0700: the device has sent no value for them";
        // Of the two earlier lines for 0700, the later one wins and its third piece is ignored, so
        // 16 is kept.
        QTest::newRow("the earlier file's last line for it counts")
            << QStringList({"0700"}) << "0700:4\n0700:16:1\n"
            << QStringList({"0A1A:3", "0700:16", "0B00:65531", "0C00:7"})
            << "keeps its earlier values for 0700: the device has sent no value for them";
        // 65535 read from the earlier file counts as a kept value, not as a missing one.
        QTest::newRow("an earlier value of all ones is what the file said")
            << QStringList({"0700"}) << "0700:65535\n"
            << QStringList({"0A1A:3", "0700:65535", "0B00:65531", "0C00:7"})
            << "keeps its earlier values for 0700: the device has sent no value for them";
        // Two registers left out and one kept give a message with both parts joined by "and". Only
        // 0700 keeps its earlier line, and 0B00 keeps its own answered value.
        QTest::newRow("one kept, two left out")
            << QStringList({"0C00", "0700", "0A1A"}) << "0700:4\n"
            << QStringList({"0700:4", "0B00:65531"})
            << "is saved without 0A1A, 0C00 and keeps its earlier values for 0700: the device "
               "has sent no value for them";
        // Nothing answered gives no lines and the "is not saved" message. Its codes appear as
        // 0700, 0A1A, 0B00, 0C00, not in option order.
        QTest::newRow("none answered, no file before")
            << QStringList({"0700", "0A1A", "0B00", "0C00"}) << QString() << QStringList()
            << "is not saved: the device has sent no value for 0700, 0A1A, 0B00, 0C00";
        // Even with an earlier file, nothing answered still means no lines to write.
        QTest::newRow("none answered, the earlier file stays as it is")
            << QStringList({"0700", "0A1A", "0B00", "0C00"}) << "0700:4\n0A1A:1\n"
            << QStringList()
            << "is not saved: the device has sent no value for 0700, 0A1A, 0B00, 0C00";
    }

    void whatTheDeviceHasNotSentIsNotWritten()
    {
        QFETCH(QStringList, unanswered);
        QFETCH(QString, earlier);
        QFETCH(QStringList, lines);
        QFETCH(QString, message);
        // The QMap iterates its keys sorted, so registers are added as 0700, 0A1A, 0B00, 0C00.
        // Only 0B00's negative value makes a signed register.
        const QMap<QString, int> values{{"0A1A", 3}, {"0700", 18}, {"0B00", -5}, {"0C00", 7}};
        device_t d;
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            if (unanswered.contains(it.key()))
                addUnanswered(d, it.key());
            else
                addRegister(d, it.key(), it.value(), it.value() < 0);
        }
        addOption(d, "0A1A", 0x0001);
        addOption(d, "0700", 0x0004);
        addOption(d, "0700", 0x0010);
        addOption(d, "0B00", 0x8000);
        addOption(d, "0C00", 0x0001);
        const CheckboxFile::Content content
            = CheckboxFile::content(d, CheckboxFile::parse(earlier));
        QCOMPARE(content.lines, lines);
        // nothingToWrite is set only when all four registers are unanswered.
        QCOMPARE(content.nothingToWrite, unanswered.size() == values.size());
        // Every unanswered register is either left out or kept, in some order, so both lists are
        // merged and sorted before the comparison.
        QStringList missing = content.leftOut + content.kept;
        missing.sort();
        unanswered.sort();
        QCOMPARE(missing, unanswered);
        const QString shown = QStringLiteral("\"cfgs//checkboxes_16.cfg\"");
        // An empty expected message means notSavedMessage must return an empty string. Otherwise
        // the message is prefixed with "Check-box file" and the quoted name.
        QCOMPARE(CheckboxFile::notSavedMessage(shown, content),
                 message.isEmpty() ? QString() : "Check-box file " + shown + " " + message);
        clearDeviceDescription(d);
    }

    // A description that writes a code in lower case: its line is written in upper case, so the
    // earlier file's upper-case line is the one kept.
    void aLowerCaseCodeKeepsTheLineAsWritten()
    {
        device_t d;
        addUnanswered(d, "0a1a");
        addRegister(d, "0700", 2);
        addOption(d, "0a1a", 0x0001);
        addOption(d, "0700", 0x0004);
        // Parsing keeps both keys, "0a1a" → 9 and "0A1A" → 5. The kept value is 5, taken under the
        // upper-case key, while kept names the register as the description writes it.
        const CheckboxFile::Content content
            = CheckboxFile::content(d, CheckboxFile::parse("0a1a:9\n0A1A:5\n"));
        QCOMPARE(content.lines, QStringList({"0A1A:5", "0700:2"}));
        QCOMPARE(content.kept, QStringList({"0a1a"}));
        clearDeviceDescription(d);
    }

    // Options whose codes name no register: nothing is unanswered, and there are no lines, as
    // before.
    void optionsWithoutRegistersLeaveNothingUnanswered()
    {
        device_t d;
        addOption(d, "0800", 0x0001);
        // The earlier entry for 0800 brings in no line, and no register counts as unanswered.
        const CheckboxFile::Content content = CheckboxFile::content(d, Entries{{"0800", 1}});
        QVERIFY(content.lines.isEmpty());
        QVERIFY(!content.nothingToWrite);
        QVERIFY(CheckboxFile::notSavedMessage("\"f\"", content).isEmpty());
        clearDeviceDescription(d);
    }

    // Each row gives a text and the exact map parse must return. Empty pieces are dropped before
    // the code and value are taken, which explains "0700::18" and ":0700".
    void readingRules_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Entries>("entries");
        QTest::newRow("one line") << "0700:18\n" << Entries{{"0700", 18}};
        QTest::newRow("no final line end") << "0700:18" << Entries{{"0700", 18}};
        QTest::newRow("third piece ignored") << "0700:18:5" << Entries{{"0700", 18}};
        QTest::newRow("code alone") << "0700" << Entries{};
        QTest::newRow("no value") << "0700:" << Entries{};
        QTest::newRow("no code") << ":0700" << Entries{};
        QTest::newRow("empty piece dropped") << "0700::18" << Entries{{"0700", 18}};
        QTest::newRow("empty text") << "" << Entries{};
        QTest::newRow("blank lines") << "\n\n0700:1\n\n" << Entries{{"0700", 1}};
        // A value that is not a decimal number still gives an entry, with value 0.
        QTest::newRow("not a number") << "0700:abc" << Entries{{"0700", 0}};
        QTest::newRow("hexadecimal is not decimal") << "0700:0x12" << Entries{{"0700", 0}};
        QTest::newRow("minus sign reads 0") << "0700:-5" << Entries{{"0700", 0}};
        // 70000 & 0xFFFF = 4464: the number is cut to its low 16 bits.
        QTest::newRow("cut to 16 bits") << "0700:70000" << Entries{{"0700", 70000 & 0xFFFF}};
        // A value too big for 32 bits reads as 0, not as its low bits.
        QTest::newRow("beyond 32 bits reads 0") << "0700:99999999999" << Entries{{"0700", 0}};
        QTest::newRow("later line replaces") << "0700:1\n0700:2" << Entries{{"0700", 2}};
        QTest::newRow("two registers") << "0700:18\n0A1A:2\n" << Entries{{"0700", 18}, {"0A1A", 2}};
        QTest::newRow("key taken as written") << "0a1a:2" << Entries{{"0a1a", 2}};
    }

    void readingRules()
    {
        QFETCH(QString, text);
        QFETCH(Entries, entries);
        QCOMPARE(CheckboxFile::parse(text), entries);
    }

    // Whatever a description holds, its file reads back to the 16 bits of every register.
    void writtenFilesReadBack()
    {
        // A fixed seed makes all 200 rounds the same on every run.
        QRandomGenerator random(20240611);
        for (int round = 0; round < 200; ++round) {
            device_t d;
            Entries expected;
            // bounded(1, 6) gives 1 to 5 registers per round.
            const int count = int(random.bounded(1, 6));
            for (int i = 0; i < count; ++i) {
                const QString code = QStringLiteral("%1")
                                         .arg(random.bounded(0x10000), 4, 16, QChar('0'))
                                         .toUpper();
                // A repeated random code is skipped, so expected and the description hold the same
                // set of registers.
                if (d.commands.contains(code))
                    continue;
                const bool isSigned = random.bounded(2) == 1;
                const ushort raw = ushort(random.bounded(0x10000));
                addRegister(d, code, raw, isSigned);
                // Each register gets exactly one option so that it has a line; the random bit has
                // no effect on the line.
                addOption(d, code, 1u << random.bounded(16));
                expected.insert(code, raw);
            }
            // The trailing line end checks that a final empty line adds no entry.
            QCOMPARE(CheckboxFile::parse(CheckboxFile::lines(d).join('\n') + '\n'), expected);
            clearDeviceDescription(d);
        }
    }

    // Damaged files: every entry has a key without separators and line ends, and nothing
    // crashes.
    void damagedTextsAreReadSafely()
    {
        // The alphabet mixes separators, line ends, CR, signs, tab, DEL and a non-ASCII letter to
        // build broken lines.
        QRandomGenerator random(7);
        const QString alphabet = QStringLiteral("0123456789ABCDEFabcdef::\n\n\r -+\t\x7f\xe9");
        for (int round = 0; round < 2000; ++round) {
            QString text;
            // Texts are 0 to 59 characters long.
            const int length = int(random.bounded(60));
            for (int i = 0; i < length; ++i)
                text += alphabet.at(int(random.bounded(alphabet.size())));
            const Entries read = CheckboxFile::parse(text);
            for (auto it = read.cbegin(); it != read.cend(); ++it) {
                QVERIFY(!it.key().isEmpty());
                QVERIFY(!it.key().contains(':'));
                QVERIFY(!it.key().contains('\n'));
            }
        }
    }
};

// Runs under a QCoreApplication, since nothing here needs widgets.
QTEST_GUILESS_MAIN(tst_CheckboxFile)
#include "tst_checkboxfile.moc"

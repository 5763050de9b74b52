/*
 * Checks how SettingsFile turns a device description into the text lines of a settings file, and
 * how it reads such lines back. Each writing test builds a device_t by hand with the two helpers
 * below, asks SettingsFile::lines for the lines, and compares them with the expected list and with
 * the codes it names as not sent. The reading tests feed single lines to SettingsFile::parse and
 * check the kind, key, value and problem text it returns, then check deviceId on top of parse.
 * Each test that builds a device calls clearDeviceDescription on it at the end.
 */
#include "app/appsettings.h"
#include "app/sharedconstants.h"
#include "device/command.h"
#include "device/devicedescription.h"
#include "mainwindow/settingsfile.h"

#include <QCheckBox>
#include <QtTest>

namespace {
// Makes a register that has answered. raw is cut to 16 bits, so -5 is stored as 0xFFFB, and
// isSigned picks SignedCommand instead of Command. A register made with insertCommand alone,
// without setRawValue, stands for one that has not answered.
Command *addRegister(device_t &d, const QString &code, int raw, bool isSigned = false)
{
    Command *c
        = isSigned ? new SignedCommand(code, "", 1, 1, false) : new Command(code, "", 1, 1, false);
    // Without this value the register counts as not answered, and lines() leaves it out and names
    // it.
    c->setRawValue(ushort(raw));
    insertCommand(d, c);
    return c;
}

// Adds a binary option whose check box decides which command is written: checked gives the on
// command, unchecked the off command. In the first test this gives "8004" for the checked 0700
// option and "4008" for the unchecked 0710 one.
void addOption(device_t &d, const QString &code, const QString &on, const QString &off,
               bool checked)
{
    binaryOption_t option;
    option.code = code;
    option.onCommand = on;
    option.offCommand = off;
    option.checkBox = new QCheckBox();
    option.checkBox->setChecked(checked);
    d.binaryOptions << option;
}
} // namespace

class tst_SettingsFile : public QObject
{
    Q_OBJECT
private slots:
    // Register lines come out sorted by code whatever the insertion order, in upper-case
    // four-digit hexadecimal, after the DEVICE line for 0x1a. The 0700 register gets no line of
    // its own, and its value 6 is never written. Instead each option adds a 0700 line at the end,
    // in the order the options were added.
    void registersInCodeOrderWithTheSpecialRules()
    {
        device_t d;
        addRegister(d, "0A1A", 0x0002);
        addRegister(d, "0700", 0x0006);
        addRegister(d, "0200", 0x00ff);
        addRegister(d, "0150", 0x1234);
        addRegister(d, "0100", 0x03e8);
        addRegister(d, "0710", 0x0000);
        addOption(d, "0700", "8004", "4004", true);
        addOption(d, "0710", "8008", "4008", false); // the key is always 0700
        // notSent starts with an entry so the test shows that lines() empties the list before
        // naming anything; every register has answered here, so it ends empty.
        QStringList notSent = {"stale"};
        QCOMPARE(SettingsFile::lines(d, 0x1a, &notSent),
                 QStringList({"DEVICE:001A", "0100:03E8", "0150:1234", "0200:00FF", "0710:0000",
                              "0A1A:0002", "0700:8004", "0700:4008"}));
        QCOMPARE(notSent, QStringList());
        clearDeviceDescription(d);
    }

    // 0200 is written only when 0100 is described too: with just 0200 and 0300, only 0300 gets a
    // line.
    void noSecondRegisterWithoutTheFirst()
    {
        device_t d;
        addRegister(d, "0200", 5);
        addRegister(d, "0300", 6);
        QCOMPARE(SettingsFile::lines(d, 0x16), QStringList({"DEVICE:0016", "0300:0006"}));
        clearDeviceDescription(d);
    }

    // Neither 0700 nor 0A1A is a register here, so the option on 0A1A gives no line and only 0100
    // is written.
    void noOptionLinesWithoutTheLaserRegister()
    {
        device_t d;
        addRegister(d, "0100", 1);
        addOption(d, "0A1A", "1", "0", true);
        QCOMPARE(SettingsFile::lines(d, 0x16), QStringList({"DEVICE:0016", "0100:0001"}));
        clearDeviceDescription(d);
    }

    // A signed -5 is stored as 0xFFFB and written as FFFB, not with a minus sign; 0x8000 in a
    // signed register stays 8000. Lower-case codes come out upper case.
    void negativeValuesAreFourDigits()
    {
        device_t d;
        addRegister(d, "0b00", -5, true);
        addRegister(d, "0b01", 0x8000, true);
        const QStringList lines = SettingsFile::lines(d, 0);
        QCOMPARE(lines, QStringList({"DEVICE:0000", "0B00:FFFB", "0B01:8000"}));
        clearDeviceDescription(d);
    }

    // What the device has not sent is left out, and named: a register that has not answered
    // (it would read 65535, or -1 when signed), and an option whose register has not answered
    // or is not described (its check box shows nothing the device said). The other lines stay
    // as they are, in their order; "0200" still follows where "0100" stands.
    void whatTheDeviceHasNotSentIsLeftOut_data()
    {
        QTest::addColumn<QStringList>("unread"); // registers made without a value
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("notSent");
        // Device id 1 gives "DEVICE:0001" in every row.
        const QString dev = QStringLiteral("DEVICE:0001");
        QTest::newRow("all read") << QStringList()
                                  << QStringList({dev, "0100:0001", "0101:FFFB", "0200:0002",
                                                  "0A1A:0003", "0700:8004", "0700:4001"})
                                  << QStringList();
        QTest::newRow("unsigned and signed not read")
            << QStringList({"0100", "0101"})
            << QStringList({dev, "0200:0002", "0A1A:0003", "0700:8004", "0700:4001"})
            << QStringList({"0100", "0101"});
        QTest::newRow("the laser register not read")
            << QStringList({"0700"})
            << QStringList({dev, "0100:0001", "0101:FFFB", "0200:0002", "0A1A:0003", "0700:4001"})
            << QStringList({"0700"});
        QTest::newRow("an option's own register not read")
            << QStringList({"0A1A"})
            << QStringList({dev, "0100:0001", "0101:FFFB", "0200:0002", "0700:8004"})
            << QStringList({"0A1A"});
        // When nothing has answered, only the DEVICE line is left and all five codes are named, in
        // code order.
        QTest::newRow("nothing read yet")
            << QStringList({"0100", "0101", "0200", "0700", "0A1A"}) << QStringList({dev})
            << QStringList({"0100", "0101", "0200", "0700", "0A1A"});
    }

    // Registers are inserted from 0A1A down to 0100, the reverse of code order, so the rows also
    // show that lines and named codes are sorted by code and not by insertion.
    void whatTheDeviceHasNotSentIsLeftOut()
    {
        QFETCH(QStringList, unread);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, notSent);
        device_t d;
        const QList<std::pair<QString, int>> values
            = {{"0A1A", 3}, {"0700", 4}, {"0200", 2}, {"0101", -5}, {"0100", 1}};
        for (const auto &entry : values) {
            // An unread register is still inserted, as the same kind of command, so it is
            // described but has no value; 0101 is the only signed one.
            if (!unread.contains(entry.first))
                addRegister(d, entry.first, entry.second, entry.first == "0101");
            else if (entry.first == "0101")
                insertCommand(d, new SignedCommand(entry.first, "", 1, 1, false));
            else
                insertCommand(d, new Command(entry.first, "", 1, 1, false));
        }
        // The checked 0700 option writes its on command 8004, and the unchecked 0A1A option writes
        // its off command 4001, both under the key 0700. The row where 0700 is unread still has
        // "0700:4001", so an option is dropped only when its own register has not answered.
        addOption(d, "0700", "8004", "4004", true);
        addOption(d, "0A1A", "8001", "4001", false);
        QStringList named;
        QCOMPARE(SettingsFile::lines(d, 1, &named), lines);
        QCOMPARE(named, notSent);
        clearDeviceDescription(d);
    }

    // An option on a register that the description does not have is left out too, its code
    // named once with the registers that have not answered.
    void optionsWithoutAnAnsweredRegister()
    {
        // 0100 is described but has no value, so it gets no line and is named.
        device_t d;
        insertCommand(d, new Command("0100", "", 1, 1, false));
        addRegister(d, "0700", 4);
        addOption(d, "0B00", "1", "0", true);
        // Two options on the undescribed 0B00 give no lines, and 0B00 is named only once.
        addOption(d, "0B00", "2", "0", false);
        addOption(d, "0700", "8004", "4004", true);
        QStringList named;
        QCOMPARE(SettingsFile::lines(d, 1, &named), QStringList({"DEVICE:0001", "0700:8004"}));
        // Named codes are in code order, and notSavedMessage joins them with a comma and a blank
        // after the quoted file name.
        QCOMPARE(named, QStringList({"0100", "0B00"}));
        QCOMPARE(SettingsFile::notSavedMessage("/tmp/a.zvt", named),
                 QStringLiteral("Settings file \"/tmp/a.zvt\" is saved without 0100, 0B00: the "
                                "device has sent no value for them"));
        clearDeviceDescription(d);
    }

    // Each row gives a line as read from a file and what parse must make of it: its kind, its key
    // and value as written, and for a malformed line the problem text, which quotes the offending
    // piece.
    void readingRules_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // Why a malformed line is not sent.
        QTest::addColumn<QString>("problem");
        // Kinds are kept as int so they fit a QTest column and compare with int(line.kind).
        const int ignored = SettingsFile::Line::Ignored;
        const int device = SettingsFile::Line::Device;
        const int value = SettingsFile::Line::Value;
        const int malformed = SettingsFile::Line::Malformed;
        const QString notCode = QStringLiteral(" is not a register code (four hexadecimal digits)");
        const QString notValue = QStringLiteral(" is not a value (one to four hexadecimal digits)");
        const QString notPair
            = QStringLiteral(" is not a register code and a value with a colon between them");
        QTest::newRow("value") << "0100:03E8" << value << "0100"
                               << "03E8" << QString();
        QTest::newRow("short value") << "0100:1" << value << "0100"
                                     << "1" << QString();
        QTest::newRow("lower case") << "0a1a:ff" << value << "0a1a"
                                    << "ff" << QString();
        // A device line is found by its key alone, in upper or lower case and with blanks or tabs
        // around it. Its value is everything after the first colon, kept as written, even when
        // empty.
        QTest::newRow("device") << "DEVICE:001A" << device << "DEVICE"
                                << "001A" << QString();
        QTest::newRow("device in lower case") << "device:001a" << device << "device"
                                              << "001a" << QString();
        // A device line stays one, whatever it holds: the model check is never passed over.
        QTest::newRow("device line with a tab") << "DEVICE:0021\t" << device << "DEVICE"
                                                << "0021\t" << QString();
        QTest::newRow("device key with blanks") << " Device\t:0021" << device << " Device\t"
                                                << "0021" << QString();
        QTest::newRow("device line with a third piece") << "DEVICE:0016:x" << device << "DEVICE"
                                                        << "0016:x" << QString();
        QTest::newRow("device line without id") << "DEVICE:" << device << "DEVICE"
                                                << "" << QString();
        QTest::newRow("device line outside ASCII")
            << QString::fromUtf8("DEVICE:0021\xc3\xa9") << device << "DEVICE"
            << QString::fromUtf8("0021\xc3\xa9") << QString();
        // A line that is empty or holds only blanks and tabs is Ignored, with empty key, value and
        // problem.
        QTest::newRow("empty line") << "" << ignored << ""
                                    << "" << QString();
        QTest::newRow("blanks only") << " \t " << ignored << ""
                                     << "" << QString();
        // Empty pieces between colons are dropped before the pieces are counted. So "0100::12"
        // reads as 0100 and 12, "0100:" and ":0100" are left with one piece, and "::" is left with
        // none. "DEVICE:" is still a device line, so the device key is checked before this.
        QTest::newRow("empty piece dropped") << "0100::12" << value << "0100"
                                             << "12" << QString();
        QTest::newRow("no value") << "0100:" << malformed << ""
                                  << ""
                                  << "\"0100:\"" + notPair;
        QTest::newRow("no key") << ":0100" << malformed << ""
                                << ""
                                << "\":0100\"" + notPair;
        QTest::newRow("three pieces") << "0100:12:34" << malformed << ""
                                      << ""
                                      << "\"0100:12:34\"" + notPair;
        QTest::newRow("colons only") << "::" << malformed << ""
                                     << ""
                                     << "\"::\"" + notPair;
        QTest::newRow("no colon") << "0100 0001" << malformed << ""
                                  << ""
                                  << "\"0100 0001\"" + notPair;
        // Key and value are taken as written, so blanks make them something else.
        QTest::newRow("blanks around the value") << "0100: 12 " << malformed << ""
                                                 << ""
                                                 << "\" 12 \"" + notValue;
        QTest::newRow("blanks around the key") << " 0100 :12" << malformed << ""
                                               << ""
                                               << "\" 0100 \"" + notCode;
        QTest::newRow("blank inside the value") << "0100:1 2" << malformed << ""
                                                << ""
                                                << "\"1 2\"" + notValue;
        // The key is checked before the value: here both are a single blank, and the problem names
        // the key.
        QTest::newRow("blanks for both") << " : " << malformed << ""
                                         << ""
                                         << "\" \"" + notCode;
        // A key must be exactly four hexadecimal digits, while a value may have one to four, as
        // "0100:1" above shows.
        QTest::newRow("key of five characters") << "01000:0001" << malformed << ""
                                                << ""
                                                << "\"01000\"" + notCode;
        QTest::newRow("key of two characters") << "07:1" << malformed << ""
                                               << ""
                                               << "\"07\"" + notCode;
        QTest::newRow("key not hexadecimal") << "J070:2" << malformed << ""
                                             << ""
                                             << "\"J070\"" + notCode;
        QTest::newRow("value of five characters") << "0100:00001" << malformed << ""
                                                  << ""
                                                  << "\"00001\"" + notValue;
        QTest::newRow("value not hexadecimal") << "0100:ZZZZ" << malformed << ""
                                               << ""
                                               << "\"ZZZZ\"" + notValue;
        // A minus sign is not a hexadecimal digit, so a negative value must be written in its
        // 16-bit form, such as FFFB.
        QTest::newRow("signed value") << "0100:-1" << malformed << ""
                                      << ""
                                      << "\"-1\"" + notValue;
        // The quoted piece is cut to its first 32 characters followed by "...", so a
        // million-character value still gives a short problem text.
        QTest::newRow("a megabyte of value") << "0100:" + QString(1000000, 'A') << malformed << ""
                                             << ""
                                             << "\"" + QString(32, 'A') + "...\"" + notValue;
        // Control characters in the quoted piece are shown escaped: carriage return as \r, tab as
        // \t, and DEL as \x7F with upper-case digits.
        QTest::newRow("line break inside") << "0100:12\rJ0702" << malformed << ""
                                           << ""
                                           << "\"12\\rJ0702\"" + notValue;
        QTest::newRow("tab inside") << "0100:1\t2" << malformed << ""
                                    << ""
                                    << "\"1\\t2\"" + notValue;
        // Letters outside ASCII are not hexadecimal digits and are quoted as they are, without
        // escapes.
        QTest::newRow("accented letters")
            << QString::fromUtf8("0300:\xc3\x89\xc3\x89") << malformed << ""
            << "" << QString::fromUtf8("\"\xc3\x89\xc3\x89\"") + notValue;
        QTest::newRow("replacement character")
            << QString::fromUtf8("03\xef\xbf\xbd:0064") << malformed << ""
            << "" << QString::fromUtf8("\"03\xef\xbf\xbd\"") + notCode;
        QTest::newRow("delete character") << "0100:12\x7f" << malformed << ""
                                          << ""
                                          << "\"12\\x7F\"" + notValue;
    }

    // All four fields are checked in each row, so a valid line must also leave problem empty, and
    // a malformed one must leave key and value empty.
    void readingRules()
    {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, problem);
        const SettingsFile::Line line = SettingsFile::parse(text);
        QCOMPARE(int(line.kind), kind);
        QCOMPARE(line.key, key);
        QCOMPARE(line.value, value);
        QCOMPARE(line.problem, problem);
    }

    // The console's line for a line that is not sent, and the count of those past the first
    // twenty of a file.
    void messages()
    {
        // "07" is too short for a key, so its problem text ends the console line after the file
        // name and line number.
        const SettingsFile::Line line = SettingsFile::parse("07:1");
        QCOMPARE(SettingsFile::notSentMessage("/tmp/a.zvt", 3, line),
                 QStringLiteral("Settings file \"/tmp/a.zvt\", line 3 is not sent: \"07\" is not a "
                                "register code (four hexadecimal digits)"));
        // moreNotSentMessage gets only the count, here 7, and quotes no line.
        QCOMPARE(SettingsFile::namedLines, 20);
        QCOMPARE(SettingsFile::moreNotSentMessage("/tmp/a.zvt", 7),
                 QStringLiteral("Settings file \"/tmp/a.zvt\": 7 more lines are not sent, for "
                                "texts that do not fit a command"));
    }

    // Every line the program writes reads back as the line it was, also for a negative value
    // and beside registers that were never read (which get no line).
    void writtenLinesReadBack()
    {
        device_t d;
        addRegister(d, "0100", 0x03e8);
        addRegister(d, "0b00", -5, true);
        addRegister(d, "0b01", 0x8000, true);
        insertCommand(d, new SignedCommand("0b02", "", 1, 1, false));
        insertCommand(d, new Command("0b03", "", 1, 1, false));
        addRegister(d, "0700", 0x0004);
        addOption(d, "0700", "8004", "4004", true);
        addOption(d, "0700", "8008", "4008", false);
        addOption(d, "0A1A", "1", "0", false);
        // There are six lines: DEVICE, 0100:03E8, 0B00:FFFB, 0B01:8000, 0700:8004 and 0700:4008.
        // The unread 0b02 and 0b03, the 0700 register itself and the 0A1A option without a
        // register give none.
        const QStringList lines = SettingsFile::lines(d, 0x16);
        QCOMPARE(lines.size(), 6);
        for (const QString &text : lines) {
            const SettingsFile::Line line = SettingsFile::parse(text);
            QVERIFY2(line.kind != SettingsFile::Line::Ignored
                         && line.kind != SettingsFile::Line::Malformed,
                     qPrintable(text + ": " + line.problem));
            // Only value lines are rebuilt from key and value. This matches the text because
            // lines() writes upper-case keys and four-digit values, which parse keeps as written.
            // The DEVICE line only has to be neither Ignored nor Malformed.
            if (line.kind == SettingsFile::Line::Value)
                QCOMPARE(line.key + ":" + line.value, text);
        }
        clearDeviceDescription(d);
    }

    // Unlike the key and value of a value line, the id is read with blanks and tabs around it
    // trimmed, and then it must be hexadecimal and fit in 16 bits.
    void deviceIds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<int>("id");
        QTest::newRow("four digits") << "DEVICE:001a" << true << 0x1a;
        QTest::newRow("zero") << "DEVICE:0000" << true << 0;
        QTest::newRow("blanks and tabs around it") << " DEVICE\t: 0021 \t" << true << 0x21;
        QTest::newRow("not hexadecimal") << "DEVICE:zz" << false << 0;
        // 10016 read as hexadecimal is above 0xFFFF, so deviceId gives no value rather than
        // cutting it to 0x0016.
        QTest::newRow("above 16 bits") << "DEVICE:10016" << false << 0;
        // parse keeps "0016:x" as the device value, so the third piece is refused here, in
        // deviceId.
        QTest::newRow("a third piece") << "DEVICE:0016:x" << false << 0;
        QTest::newRow("no id") << "DEVICE" << false << 0;
        // The literal is split after \x01 so that "16" is not read as more hex digits of the
        // escape.
        QTest::newRow("control character inside") << "DEVICE:00\x01"
                                                     "16"
                                                  << false << 0;
        QTest::newRow("letter outside ASCII")
            << QString::fromUtf8("DEVICE:0016\xc3\xa9") << false << 0;
    }

    void deviceIds()
    {
        QFETCH(QString, text);
        QFETCH(bool, readable);
        QFETCH(int, id);
        // deviceId takes a parsed Line, not text, so each row also goes through parse; an empty
        // optional means the id cannot be read.
        const std::optional<ushort> read = SettingsFile::deviceId(SettingsFile::parse(text));
        QCOMPARE(read.has_value(), readable);
        if (readable)
            QCOMPARE(int(*read), id);
    }
};

// QTEST_MAIN supplies main for the test class, and the moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(tst_SettingsFile)
#include "tst_settingsfile.moc"

/*
 * Checks LineGrammar, the text form of the line exchange with the device. It covers the requests
 * and set commands it builds, the texts it accepts as a register code or value, the quoting used
 * in messages, and how reply lines are split and parsed. Every function is called statically with
 * no state, so each row stands alone.
 */
#include "device/linegrammar.h"

#include <QtTest>

class tst_LineGrammar : public QObject
{
    Q_OBJECT
private slots:
    void requestsAndSetCommands()
    {
        QCOMPARE(LineGrammar::readRequest("0702"), QStringLiteral("J0702"));
        QCOMPARE(LineGrammar::setCommand("0700", QString("0010")), QStringLiteral("P0700 0010"));
        // A number is written as four lower-case hex digits of its low 16 bits: 1000 is 03e8, -110
        // is 65536-110 = 65426 = ff92, and 0x12345 keeps only 2345.
        QCOMPARE(LineGrammar::setCommand("0100", 1000), QStringLiteral("P0100 03e8"));
        QCOMPARE(LineGrammar::setCommand("0100", -110), QStringLiteral("P0100 ff92"));
        QCOMPARE(LineGrammar::setCommand("0100", 0x12345), QStringLiteral("P0100 2345"));
        // A value text is taken as it is, also one that looks like a placeholder.
        QCOMPARE(LineGrammar::setCommand("%1", QString("%2")), QStringLiteral("P%1 %2"));
        // hex4 pads to four digits and writes -1 as its 16-bit form ffff.
        QCOMPARE(LineGrammar::hex4(0), QStringLiteral("0000"));
        QCOMPARE(LineGrammar::hex4(-1), QStringLiteral("ffff"));
    }

    // The texts that may stand in a command: a code of four hexadecimal digits, a value of one
    // to four, either case, nothing else (no blank, sign, prefix or line break).
    void codesAndValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("code");
        QTest::addColumn<bool>("value");
        QTest::newRow("four digits") << "0A1A" << true << true;
        QTest::newRow("lower case") << "0a1f" << true << true;
        // A value may be shorter than a code: one digit passes as a value but not as a code.
        QTest::newRow("one digit") << "1" << false << true;
        QTest::newRow("three digits") << "070" << false << true;
        QTest::newRow("five digits") << "07000" << false << false;
        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("letter past F") << "0G00" << false << false;
        QTest::newRow("blank inside") << "01 0" << false << false;
        QTest::newRow("blank after") << "010 " << false << false;
        QTest::newRow("sign") << "-1" << false << false;
        QTest::newRow("prefix") << "0x10" << false << false;
        QTest::newRow("CR") << "01\r0" << false << false;
        // A text holding a carriage return and a second command is refused as a whole, not cut at
        // the break.
        QTest::newRow("CR and a command") << "8004\rP0700 0002" << false << false;
        // Only ASCII hex digits count; digits from other scripts fail both checks.
        QTest::newRow("full-width digits")
            << QString::fromUtf8("\xef\xbc\x90\xef\xbc\x91") << false << false;
        QTest::newRow("Arabic-Indic digits")
            << QString::fromUtf8("\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4") << false << false;
    }

    void codesAndValues()
    {
        QFETCH(QString, text);
        QFETCH(bool, code);
        QFETCH(bool, value);
        QCOMPARE(LineGrammar::isRegisterCode(text), code);
        QCOMPARE(LineGrammar::isValueText(text), value);
    }

    // quoted() for messages about a text, quotedWhole() for a file's name, which is never cut.
    void quoted_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("whole");
        QTest::addColumn<bool>("control"); // a character is written out
        QTest::newRow("plain") << "0100"
                               << "\"0100\""
                               << "\"0100\"" << false;
        QTest::newRow("empty") << ""
                               << "\"\""
                               << "\"\"" << false;
        QTest::newRow("CR, LF and tab") << "a\rb\nc\td"
                                        << "\"a\\rb\\nc\\td\""
                                        << "\"a\\rb\\nc\\td\"" << true;
        // Other control characters, DEL and the C1 character 0x85 among them, become \x with two
        // upper-case hex digits.
        QTest::newRow("other control characters")
            << QString("\x01\x7f") + QChar(0x85) << "\"\\x01\\x7F\\x85\""
            << "\"\\x01\\x7F\\x85\"" << true;
        QTest::newRow("line separator and direction mark")
            << QString(QChar(0x2028)) + QChar(0x202E) << "\"\\u2028\\u202E\""
            << "\"\\u2028\\u202E\"" << true;
        QTest::newRow("letters outside ASCII stay")
            << QString::fromUtf8("Mod\xc3\xa9") << QString::fromUtf8("\"Mod\xc3\xa9\"")
            << QString::fromUtf8("\"Mod\xc3\xa9\"") << false;
        QTest::newRow("32 characters stay whole")
            << QString(32, 'A') << "\"" + QString(32, 'A') + "\""
            << "\"" + QString(32, 'A') + "\"" << false;
        // quoted keeps at most 32 characters and marks the cut with ..., while quotedWhole keeps
        // all 33.
        QTest::newRow("a longer text is cut")
            << QString(33, 'A') << "\"" + QString(32, 'A') + "...\""
            << "\"" + QString(33, 'A') + "\"" << false;
        // The 24-character folder part plus 8 v make the 32 kept characters, so quoted loses the
        // line break while quotedWhole shows it escaped; the control flag looks at the whole text
        // and is true anyway.
        QTest::newRow("a long path with a line break")
            << "/home/operator/settings/" + QString(40, 'v') + "\n.zvt"
            << "\"/home/operator/settings/" + QString(8, 'v') + "...\""
            << "\"/home/operator/settings/" + QString(40, 'v') + "\\n.zvt\"" << true;
    }

    void quoted()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(QString, whole);
        QFETCH(bool, control);
        QCOMPARE(LineGrammar::quoted(text), shown);
        QCOMPARE(LineGrammar::quotedWhole(text), whole);
        QCOMPARE(LineGrammar::holdsControlCharacters(text), control);
    }

    void replies_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<char>("kind");
        QTest::addColumn<QString>("codeText");
        QTest::addColumn<QString>("valueText");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("value");
        // Kind is the first byte, codeText the next four, valueText the four after the separator,
        // and code and value are those texts read as hex.
        QTest::newRow("value reply") << QByteArray("K0702:0016\r") << 'K' << "0702"
                                     << "0016" << 0x702 << 0x16;
        QTest::newRow("lower-case hex") << QByteArray("K0a1a:ffff\r") << 'K' << "0a1a"
                                        << "ffff" << 0xA1A << 0xFFFF;
        QTest::newRow("error reply") << QByteArray("E0001:0000\r") << 'E' << "0001"
                                     << "0000" << 1 << 0;
        // The byte between code and value is skipped unread, so # works like a colon.
        QTest::newRow("separator not examined") << QByteArray("K0100#0100\r") << 'K' << "0100"
                                                << "0100" << 0x100 << 0x100;
        // A short value takes the carriage return into valueText, yet the number still comes out
        // as 0x12.
        QTest::newRow("short value") << QByteArray("K0100:12\r") << 'K' << "0100"
                                     << "12\r" << 0x100 << 0x12;
        QTest::newRow("code only") << QByteArray("K01\r") << 'K' << "01\r"
                                   << "" << 1 << 0;
        // A lone letter gives empty texts and zeros; an empty line also gives kind 0.
        QTest::newRow("kind only") << QByteArray("K") << 'K' << ""
                                   << "" << 0 << 0;
        QTest::newRow("empty") << QByteArray() << char(0) << ""
                               << "" << 0 << 0;
        // A part that is not hex reads as 0 without spoiling the other part of the line.
        QTest::newRow("garbled code") << QByteArray("KZZZZ:0016\r") << 'K' << "ZZZZ"
                                      << "0016" << 0 << 0x16;
        QTest::newRow("garbled value") << QByteArray("K0100:12G4\r") << 'K' << "0100"
                                       << "12G4" << 0x100 << 0;
        // Anything after the fourth value digit is ignored.
        QTest::newRow("long line") << QByteArray("K0100:00FF:extra\r") << 'K' << "0100"
                                   << "00FF" << 0x100 << 0xFF;
    }

    void replies()
    {
        QFETCH(QByteArray, line);
        QFETCH(char, kind);
        QFETCH(QString, codeText);
        QFETCH(QString, valueText);
        QFETCH(int, code);
        QFETCH(int, value);
        const LineGrammar::Reply reply = LineGrammar::parseReply(line);
        QCOMPARE(reply.kind, kind);
        QCOMPARE(reply.codeText, codeText);
        QCOMPARE(reply.valueText, valueText);
        QCOMPARE(int(reply.code), code);
        QCOMPARE(int(reply.value), value);
    }
};

QTEST_GUILESS_MAIN(tst_LineGrammar)
#include "tst_linegrammar.moc"

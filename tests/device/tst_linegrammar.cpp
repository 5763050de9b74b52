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
        QCOMPARE(LineGrammar::setCommand("0100", 1000), QStringLiteral("P0100 03e8"));
        QCOMPARE(LineGrammar::setCommand("0100", -110), QStringLiteral("P0100 ff92"));
        QCOMPARE(LineGrammar::setCommand("0100", 0x12345), QStringLiteral("P0100 2345"));
        // A value text is taken as it is, also one that looks like a placeholder.
        QCOMPARE(LineGrammar::setCommand("%1", QString("%2")), QStringLiteral("P%1 %2"));
        QCOMPARE(LineGrammar::hex4(0), QStringLiteral("0000"));
        QCOMPARE(LineGrammar::hex4(-1), QStringLiteral("ffff"));
    }

    void replies_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<char>("kind");
        QTest::addColumn<QString>("codeText");
        QTest::addColumn<QString>("valueText");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("value");
        QTest::newRow("value reply") << QByteArray("K0702:0016\r") << 'K' << "0702"
                                     << "0016" << 0x702 << 0x16;
        QTest::newRow("lower-case hex") << QByteArray("K0a1a:ffff\r") << 'K' << "0a1a"
                                        << "ffff" << 0xA1A << 0xFFFF;
        QTest::newRow("error reply") << QByteArray("E0001:0000\r") << 'E' << "0001"
                                     << "0000" << 1 << 0;
        QTest::newRow("separator not examined") << QByteArray("K0100#0100\r") << 'K' << "0100"
                                                << "0100" << 0x100 << 0x100;
        QTest::newRow("short value") << QByteArray("K0100:12\r") << 'K' << "0100"
                                     << "12\r" << 0x100 << 0x12;
        QTest::newRow("code only") << QByteArray("K01\r") << 'K' << "01\r"
                                   << "" << 1 << 0;
        QTest::newRow("kind only") << QByteArray("K") << 'K' << ""
                                   << "" << 0 << 0;
        QTest::newRow("empty") << QByteArray() << char(0) << ""
                               << "" << 0 << 0;
        QTest::newRow("garbled code") << QByteArray("KZZZZ:0016\r") << 'K' << "ZZZZ"
                                      << "0016" << 0 << 0x16;
        QTest::newRow("garbled value") << QByteArray("K0100:12G4\r") << 'K' << "0100"
                                       << "12G4" << 0x100 << 0;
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

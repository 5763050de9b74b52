#include "devicesimulator.h"

#include <QtTest>

#include <QSerialPort>

#include <memory>

namespace {
// How long a wait for the simulator or the client lasts at most. The suite must pass on a machine
// whose every core is busy; a bound costs nothing when the test passes.
const int patienceMs = 20000;
} // namespace

// The simulated device seen from a plain serial port on the other end of its pseudo-terminal.
class tst_DeviceSimulator : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DeviceSimulator> sim;
    std::unique_ptr<QSerialPort> client;
    QByteArray incoming;

    void connectClient()
    {
        client = std::make_unique<QSerialPort>();
        client->setPortName(sim->slavePath());
        QVERIFY2(client->open(QIODevice::ReadWrite), qPrintable(client->errorString()));
        connect(client.get(), &QSerialPort::readyRead, this,
                [this] { incoming += client->readAll(); });
    }

    // Sends one line and waits until the simulator has read it.
    bool say(const QByteArray &line)
    {
        QSignalSpy received(sim.get(), &DeviceSimulator::lineReceived);
        client->write(line + '\r');
        return received.wait(patienceMs);
    }

    // Waits for the client to have received a CR (or the time-out) and takes what came.
    QByteArray answer(int timeoutMs = patienceMs)
    {
        QSignalSpy ready(client.get(), &QSerialPort::readyRead);
        const QDeadlineTimer deadline(timeoutMs);
        while (!incoming.contains('\r') && !deadline.hasExpired())
            ready.wait(int(qMax<qint64>(1, deadline.remainingTime())));
        const QByteArray taken = incoming;
        incoming.clear();
        return taken;
    }

private slots:
    void initTestCase() { qRegisterMetaType<QSerialPort::SerialPortError>(); }

    void init()
    {
        incoming.clear();
        sim = std::make_unique<DeviceSimulator>();
        QVERIFY2(sim->open(), qPrintable(sim->errorString()));
        QVERIFY(sim->slavePath().startsWith("/dev/"));
        connectClient();
    }

    void cleanup()
    {
        client.reset();
        sim.reset();
    }

    void answersReadRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("unknownAsError");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("model id") << QByteArray("J0702") << false << QByteArray("K0702:0B1C\r");
        QTest::newRow("register") << QByteArray("J0100") << false << QByteArray("K0100:ABCD\r");
        QTest::newRow("lower case") << QByteArray("j0a1a") << false << QByteArray("K0A1A:0000\r");
        QTest::newRow("unknown register")
            << QByteArray("J0999") << false << QByteArray("K0999:0000\r");
        QTest::newRow("unknown register, error")
            << QByteArray("J0999") << true << QByteArray("E0001:0000\r");
        QTest::newRow("not a command") << QByteArray("X") << false << QByteArray("E0001:0000\r");
        QTest::newRow("empty line") << QByteArray() << false << QByteArray("E0001:0000\r");
    }

    void answersReadRequests()
    {
        QFETCH(QByteArray, request);
        QFETCH(bool, unknownAsError);
        QFETCH(QByteArray, reply);
        sim->setModelId(0x0B1C);
        sim->setRegister("0100", 0xABCD);
        if (unknownAsError)
            sim->setUnknownRegisterReply(DeviceSimulator::UnknownRegisterReply::Error);
        QVERIFY(say(request));
        QCOMPARE(answer(), reply);
        QCOMPARE(sim->receivedTexts(), QList<QByteArray>{request});
    }

    void setCommands_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<quint16>("before");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<quint16>("after");
        QTest::newRow("plain register")
            << "0100" << quint16(0x0005) << QByteArray("0010") << quint16(0x0010);
        QTest::newRow("short value")
            << "0100" << quint16(0x0005) << QByteArray("7") << quint16(0x0007);
        for (const QString &code : {QString("0700"), QString("0A1A")}) {
            const QByteArray c = code.toLatin1();
            QTest::newRow(c + " stop 0010")
                << code << quint16(0x0006) << QByteArray("0010") << quint16(0x0004);
            QTest::newRow(c + " stop 0060")
                << code << quint16(0x0002) << QByteArray("0060") << quint16(0x0000);
            QTest::newRow(c + " stop 0080")
                << code << quint16(0x0003) << QByteArray("0080") << quint16(0x0001);
            QTest::newRow(c + " run")
                << code << quint16(0x0004) << QByteArray("0002") << quint16(0x0006);
            QTest::newRow(c + " set bits")
                << code << quint16(0x0002) << QByteArray("8004") << quint16(0x0006);
            QTest::newRow(c + " clear bits")
                << code << quint16(0x0006) << QByteArray("4004") << quint16(0x0002);
            QTest::newRow(c + " other value")
                << code << quint16(0x0006) << QByteArray("0123") << quint16(0x0123);
        }
    }

    void setCommands()
    {
        QFETCH(QString, code);
        QFETCH(quint16, before);
        QFETCH(QByteArray, value);
        QFETCH(quint16, after);
        sim->setRegister(code, before);
        QSignalSpy sent(sim.get(), &DeviceSimulator::dataSent);
        QVERIFY(sent.isValid());
        QVERIFY(say("P" + code.toLatin1() + " " + value));
        QCOMPARE(sim->registerValue(code), after);
        // Never answered; the next read shows the value.
        QVERIFY(say("J" + code.toLatin1()));
        QCOMPARE(answer(), DeviceSimulator::valueReply(code, after));
        QCOMPARE(sent.count(), 1);
    }

    void malformedSetCommandsChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("two blanks") << QByteArray("P0700  0010");
        QTest::newRow("no value") << QByteArray("P0700");
        QTest::newRow("not hexadecimal") << QByteArray("P0700 ON");
    }

    void malformedSetCommandsChangeNothing()
    {
        QFETCH(QByteArray, line);
        sim->setRegister("0700", 0x0002);
        QSignalSpy sent(sim.get(), &DeviceSimulator::dataSent);
        QVERIFY(say(line));
        QCOMPARE(sim->registerValue("0700"), quint16(0x0002));
        QVERIFY(say("J0700"));
        QCOMPARE(answer(), QByteArray("K0700:0002\r"));
        QCOMPARE(sent.count(), 1);
    }

    void recordsLinesInOrderWithTimeStamps()
    {
        QSignalSpy received(sim.get(), &DeviceSimulator::lineReceived);
        QVERIFY(received.isValid());
        client->write("J0100\rP0100 0001\rJ01");
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 2, patienceMs);
        client->write("00\r");
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 3, patienceMs);
        const QList<QByteArray> expected{"J0100", "P0100 0001", "J0100"};
        QCOMPARE(sim->receivedTexts(), expected);
        QCOMPARE(received.at(1).at(0).toByteArray(), QByteArray("P0100 0001"));
        const auto lines = sim->receivedLines();
        QVERIFY(lines.at(0).ms >= 0);
        QVERIFY(lines.at(1).ms >= lines.at(0).ms);
        QVERIFY(lines.at(2).ms >= lines.at(1).ms);
        QVERIFY(lines.at(2).ms <= sim->elapsedMs());
    }

    void fragmentedReply()
    {
        const int gap = 150;
        QSignalSpy sent(sim.get(), &DeviceSimulator::dataSent);
        QVERIFY(sent.isValid());
        sim->fragmentNextReply(3, gap);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(say("J0100"));
        QCOMPARE(answer(), QByteArray("K0100:0000\r"));
        QVERIFY(clock.elapsed() >= 2 * gap);
        QCOMPARE(sent.count(), 3);
        QByteArray joined;
        for (const QList<QVariant> &chunk : qAsConst(sent))
            joined += chunk.at(0).toByteArray();
        QCOMPARE(joined, QByteArray("K0100:0000\r"));
        // Only the next reply.
        QVERIFY(say("J0100"));
        QCOMPARE(answer(), QByteArray("K0100:0000\r"));
        QCOMPARE(sent.count(), 4);
    }

    void strayBytesAndSecondLine()
    {
        QSignalSpy sent(sim.get(), &DeviceSimulator::dataSent);
        sim->prefixNextReply("\n");
        sim->appendToNextReply("K0200:00");
        QVERIFY(say("J0100"));
        QCOMPARE(answer(), QByteArray("\nK0100:0000\rK0200:00"));
        QCOMPARE(sent.count(), 1);
        QVERIFY(say("J0100"));
        QCOMPARE(answer(), QByteArray("K0100:0000\r"));
    }

    void errorOnTheNextRead()
    {
        sim->errorOnNextRead(0);
        QVERIFY(say("J0100"));
        QCOMPARE(answer(), QByteArray("E0000:0000\r"));
        QVERIFY(say("J0100"));
        QCOMPARE(answer(), QByteArray("K0100:0000\r"));
    }

    void silence()
    {
        sim->setSilent(true);
        QVERIFY(sim->isSilent());
        QVERIFY(say("J0100"));
        QVERIFY(say("P0100 0003"));
        QCOMPARE(sim->registerValue("0100"), quint16(3));
        sim->setSilent(false);
        QVERIFY(say("J0100"));
        QCOMPARE(answer(), QByteArray("K0100:0003\r"));

        sim->beSilentFor(200);
        QVERIFY(sim->isSilent());
        QTRY_VERIFY_WITH_TIMEOUT(!sim->isSilent(), patienceMs);
        // A request within such a silence, begun as the request arrives so that it falls in it,
        // gets no answer, neither then nor when the silence is over.
        bool silentAtRequest = false;
        {
            QObject context;
            connect(sim.get(), &DeviceSimulator::lineReceived, &context, [&] {
                sim->beSilentFor(200);
                silentAtRequest = sim->isSilent();
            });
            QVERIFY(say("J0100"));
        }
        QVERIFY(silentAtRequest);
        QTRY_VERIFY_WITH_TIMEOUT(!sim->isSilent(), patienceMs);
        QVERIFY(incoming.isEmpty());
        QVERIFY(say("J0100"));
        QCOMPARE(answer(), QByteArray("K0100:0003\r"));
    }

    void replyDelay()
    {
        sim->setReplyDelay(200);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(say("J0100"));
        QCOMPARE(answer(), QByteArray("K0100:0000\r"));
        QVERIFY(clock.elapsed() >= 200);
    }

    void hangUpAndComeBack()
    {
        QSignalSpy error(client.get(), &QSerialPort::errorOccurred);
        QSignalSpy hungUp(sim.get(), &DeviceSimulator::hungUp);
        QSignalSpy back(sim.get(), &DeviceSimulator::cameBack);
        QVERIFY(error.isValid() && hungUp.isValid() && back.isValid());
        connect(client.get(), &QSerialPort::errorOccurred, this,
                [this](QSerialPort::SerialPortError e) {
                    if (e != QSerialPort::NoError)
                        client->close();
                });
        sim->hangUp();
        QCOMPARE(hungUp.count(), 1);
        QVERIFY(!sim->isOpen());
        QTRY_VERIFY_WITH_TIMEOUT(!client->isOpen(), patienceMs);
        QVERIFY(error.count() >= 1);

        QVERIFY(sim->comeBack());
        QCOMPARE(back.count(), 1);
        QCOMPARE(back.at(0).at(0).toString(), sim->slavePath());
        QVERIFY(sim->isOpen());
        sim->clearReceived();
        connectClient();
        QVERIFY(say("J0702"));
        QCOMPARE(answer(), QByteArray("K0702:0001\r"));
    }

    // Every read request is rejected while the switch is on, the identification's too; set
    // commands are still taken.
    void rejectingEverything()
    {
        sim->setRegister("0100", 7);
        sim->setRejectingAll(true);
        QVERIFY(sim->isRejectingAll());
        for (const QByteArray &request : {QByteArray("J0702"), QByteArray("J0100")}) {
            QVERIFY(say(request));
            QCOMPARE(answer(), QByteArray("E0001:0000\r"));
        }
        QVERIFY(say("P0100 0009"));
        QCOMPARE(sim->registerValue("0100"), quint16(9));
        sim->setRejectingAll(false);
        QVERIFY(say("J0100"));
        QCOMPARE(answer(), QByteArray("K0100:0009\r"));
    }

    // What went out is recorded line by line once its last byte is written, and so is every
    // value a 'K' line told, answered or unasked; a reply in pieces counts once, whole.
    void recordsWhatItSent()
    {
        sim->setRegister("0100", 0x0ABC);
        sim->fragmentNextReply(3, 20);
        QVERIFY(say("J0100"));
        QCOMPARE(answer(), QByteArray("K0100:0ABC\r"));
        sim->errorOnNextRead(2);
        QVERIFY(say("J0100"));
        QCOMPARE(answer(), QByteArray("E0002:0000\r"));
        sim->send("K0800:0001\rnoise");
        QCOMPARE(answer(), QByteArray("K0800:0001\rnoise"));
        const auto lines = sim->sentLines();
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0).text, QByteArray("K0100:0ABC"));
        QCOMPARE(lines.at(1).text, QByteArray("E0002:0000"));
        QCOMPARE(lines.at(2).text, QByteArray("K0800:0001"));
        QVERIFY(lines.at(0).ms <= lines.at(2).ms && lines.at(2).ms <= sim->elapsedMs());
        QCOMPARE(sim->sentValues("0100"), QSet<quint16>{0x0ABC});
        QCOMPARE(sim->sentValues("0800"), QSet<quint16>{1});
        QVERIFY(sim->sentValues("0200").isEmpty());
        sim->clearSent();
        QVERIFY(sim->sentLines().isEmpty() && sim->sentValues("0100").isEmpty());
    }

    // Lines unasked at an interval, with the register's value of the moment, until stopped.
    void sendsUnaskedLines()
    {
        sim->setRegister("0800", 0x0123);
        sim->sendUnasked(5, "0800");
        QTRY_VERIFY_WITH_TIMEOUT(incoming.count("K0800:0123\r") >= 20, patienceMs);
        sim->sendUnasked(0);
        const int counted = sim->sentLines().size();
        QVERIFY(counted >= 20);
        // Stopped: a read request is answered and nothing else follows it.
        incoming.clear();
        QVERIFY(say("J0100"));
        QCOMPARE(answer(), QByteArray("K0100:0000\r"));
        QCOMPARE(sim->sentLines().size(), counted + 1);
    }

    // Before a hang-up the simulator can take in what the client wrote and it has not read.
    void readsWhatWaitsBeforeAHangUp()
    {
        QSignalSpy received(sim.get(), &DeviceSimulator::lineReceived);
        client->write("P0100 0005\r");
        QVERIFY(client->waitForBytesWritten(patienceMs));
        sim->readWaitingLines();
        QCOMPARE(received.count(), 1);
        sim->hangUp();
        QCOMPARE(sim->registerValue("0100"), quint16(5));
        sim->readWaitingLines(); // nothing to read from a line that is gone
        QCOMPARE(received.count(), 1);
    }

    void measuredFollowsItsSetPoint()
    {
        sim->setRegister("0100", 1000);
        sim->setRegister("0101", 0);
        sim->setFollowers({{"0101", "0100"}});
        sim->setDriftInterval(10);
        QTRY_COMPARE_WITH_TIMEOUT(sim->registerValue("0101"), quint16(1000), patienceMs);
        sim->setRegister("0100", 10);
        QTRY_COMPARE_WITH_TIMEOUT(sim->registerValue("0101"), quint16(10), patienceMs);
        sim->setDriftInterval(0);
    }
};

QTEST_MAIN(tst_DeviceSimulator)
#include "tst_devicesimulator.moc"

#include "devicesimulator.h"
#include "lockablepty.h"

#include <QtTest>

#include <QSerialPort>

#include <memory>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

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
    std::unique_ptr<RegisterProfile> profiles;

    // The one model of a profile made of the given lines.
    RegisterProfile::Model profile(const QByteArray &lines)
    {
        profiles = std::make_unique<RegisterProfile>();
        if (!profiles->read("model 0x0016 test\n" + lines, QStringLiteral("test.profile"))
            || !profiles->model(0x0016)) {
            qWarning("%s", qPrintable(profiles->errorString()));
            return {};
        }
        return *profiles->model(0x0016);
    }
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

    // Waits for the client to have received a CR and at least the given number of bytes (or
    // the time-out) and takes what came. What a line end is followed by in the same write may
    // reach the client in a read of its own.
    QByteArray answer(int atLeast = 0)
    {
        QSignalSpy ready(client.get(), &QSerialPort::readyRead);
        const QDeadlineTimer deadline(patienceMs);
        while ((!incoming.contains('\r') || incoming.size() < atLeast) && !deadline.hasExpired())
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
        QCOMPARE(answer(20), QByteArray("\nK0100:0000\rK0200:00"));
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

    // A terminal number whose lock file another program holds (it had a terminal of that
    // number before, freed and handed out again since) is passed over for one that a port can
    // lock, so that the client's open does not fail for what others on the machine hold.
    void takesATerminalThatAPortCanLock()
    {
        // A number that nothing else holds, freed again: the next terminal would get it.
        QString freed;
        QString error;
        const int probe = LockablePty::open(0, freed, error);
        QVERIFY2(probe >= 0, qPrintable(error));
        ::close(probe);
        QLockFile held(LockablePty::lockFilePath(freed));
        QVERIFY2(held.tryLock(0), qPrintable(LockablePty::lockFilePath(freed)));
        QVERIFY(!LockablePty::canLock(freed));
        DeviceSimulator other;
        QVERIFY2(other.open(), qPrintable(other.errorString()));
        QVERIFY(other.slavePath() != freed);
        QSerialPort port;
        port.setPortName(other.slavePath());
        QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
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
        QCOMPARE(answer(16), QByteArray("K0800:0001\rnoise"));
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
        // What was sent before the stop may still be on its way: all of it arrives first.
        QTRY_COMPARE_WITH_TIMEOUT(incoming.count('\r'), counted, patienceMs);
        QCOMPARE(incoming.count("K0800:0123\r"), counted);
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

    // A profile's reading moves towards its set-point by a share of the distance each step,
    // never past the cap, only while its state bit is set, and back to its rest otherwise. The
    // state bit follows the laser's run and stop commands.
    void profileReadingFollowsWhileRunning()
    {
        sim->applyProfile(profile("[0100] = 5000\n"
                                  "[0104] = 12000\n"
                                  "follow [0103] to [0100] cap [0104] while [0700] has 0x0002 "
                                  "else 0 rate 0.5\n"));
        QCOMPARE(sim->registerValue("0100"), quint16(5000));
        for (int i = 0; i < 5; ++i)
            sim->driftOnce();
        QCOMPARE(sim->registerValue("0103"), quint16(0));

        QVERIFY(say("P0700 0002"));
        QCOMPARE(sim->registerValue("0700"), quint16(0x0002));
        sim->driftOnce();
        QCOMPARE(sim->registerValue("0103"), quint16(2500)); // half way: it lags
        sim->driftOnce();
        QCOMPARE(sim->registerValue("0103"), quint16(3750));
        for (int i = 0; i < 20; ++i)
            sim->driftOnce();
        QCOMPARE(sim->registerValue("0103"), quint16(5000));

        // A set-point above the limit: the reading stops at the limit.
        QVERIFY(say("P0100 3A98"));
        for (int i = 0; i < 30; ++i)
            sim->driftOnce();
        QCOMPARE(sim->registerValue("0103"), quint16(12000));

        QVERIFY(say("P0700 0010"));
        QCOMPARE(sim->registerValue("0700"), quint16(0));
        sim->driftOnce();
        QCOMPARE(sim->registerValue("0103"), quint16(6000));
        for (int i = 0; i < 30; ++i)
            sim->driftOnce();
        QCOMPARE(sim->registerValue("0103"), quint16(0));
        // Read by the client as it stands.
        QVERIFY(say("J0103"));
        QCOMPARE(answer(), QByteArray("K0103:0000\r"));
    }

    // Signed registers move through zero as numbers, never the long way round through 16-bit
    // wrap-around; a reading driven by the difference of two registers stays within its
    // magnitude and comes to rest when they meet.
    void signedReadingsCrossZero()
    {
        sim->applyProfile(profile("signed [0400] [0403] [0410]\n"
                                  "[0400] = -500\n"
                                  "[0403] = 2500\n"
                                  "follow [0403] to [0400] while [0A1A] has 0x0002 else 2500 "
                                  "rate 0.1\n"
                                  "follow [0410] to [0400] minus [0403] times 0.4 within 400 "
                                  "while [0A1A] has 0x0002 else 0\n"));
        QVERIFY(say("P0A1A 0002"));
        int previous = 2500;
        bool sawFullCurrent = false;
        for (int i = 0; i < 150; ++i) {
            sim->driftOnce();
            const int temperature = qint16(sim->registerValue("0403"));
            const int current = qint16(sim->registerValue("0410"));
            QVERIFY2(temperature <= previous && temperature >= -500,
                     qPrintable(QString::number(temperature)));
            QVERIFY2(current >= -400 && current <= 0, qPrintable(QString::number(current)));
            sawFullCurrent = sawFullCurrent || current == -400;
            previous = temperature;
        }
        QVERIFY(sawFullCurrent);
        QCOMPARE(qint16(sim->registerValue("0403")), qint16(-500));
        QCOMPARE(qint16(sim->registerValue("0410")), qint16(0));

        // Off: the reading drifts back to the ambient, and the current stops at once.
        QVERIFY(say("P0A1A 0010"));
        sim->driftOnce();
        QCOMPARE(qint16(sim->registerValue("0410")), qint16(0));
        for (int i = 0; i < 150; ++i)
            sim->driftOnce();
        QCOMPARE(qint16(sim->registerValue("0403")), qint16(2500));
    }

    // Noise only once it is asked for: then every reading stays within its band around the
    // noise-free value, and readings do wander; one seed gives the same readings every time.
    void noiseStaysWithinItsBand()
    {
        const RegisterProfile::Model model = profile("[0800] = 1200\n"
                                                     "[0103] = 0\n"
                                                     "follow [0800] to 1200 noise 3\n"
                                                     "follow [0103] to 0 noise 5\n");
        sim->applyProfile(model);
        for (int i = 0; i < 20; ++i) {
            sim->driftOnce();
            QCOMPARE(sim->registerValue("0800"), quint16(1200));
        }

        sim->enableNoise(17);
        QSet<quint16> seen;
        QList<quint16> first;
        for (int i = 0; i < 300; ++i) {
            sim->driftOnce();
            const quint16 voltage = sim->registerValue("0800");
            QVERIFY2(voltage >= 1197 && voltage <= 1203, qPrintable(QString::number(voltage)));
            // Held within what the unsigned register can hold: never below zero.
            QVERIFY(sim->registerValue("0103") <= 5);
            seen.insert(voltage);
            first.append(voltage);
        }
        QVERIFY2(seen.size() >= 5, "the readings do not wander");

        DeviceSimulator again;
        again.applyProfile(model);
        again.enableNoise(17);
        QList<quint16> second;
        for (int i = 0; i < 300; ++i) {
            again.driftOnce();
            second.append(again.registerValue("0800"));
        }
        QCOMPARE(second, first);
    }

    // Set commands for a register with bounds are held between them, in the register's own
    // sign; registers without bounds take any value.
    void setCommandsAreHeldWithinBounds_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QString>("code");
        QTest::addColumn<quint16>("after");
        QTest::newRow("inside") << QByteArray("P0100 1388") << "0100" << quint16(5000);
        QTest::newRow("above the maximum register")
            << QByteArray("P0100 FFFF") << "0100" << quint16(15000);
        QTest::newRow("below the minimum register")
            << QByteArray("P0100 0001") << "0100" << quint16(10);
        QTest::newRow("signed, below zero inside")
            << QByteArray("P0400 FF38") << "0400" << quint16(0xFF38); // -200
        QTest::newRow("signed, below the fixed minimum")
            << QByteArray("P0400 8000") << "0400" << quint16(0xFC18); // -1000
        QTest::newRow("signed, above the maximum register")
            << QByteArray("P0400 7FFF") << "0400" << quint16(6000);
        QTest::newRow("without bounds") << QByteArray("P0200 FFFF") << "0200" << quint16(0xFFFF);
    }

    void setCommandsAreHeldWithinBounds()
    {
        QFETCH(QByteArray, command);
        QFETCH(QString, code);
        QFETCH(quint16, after);
        sim->applyProfile(profile("signed [0400] [0402]\n"
                                  "[0101] = 10\n"
                                  "[0102] = 15000\n"
                                  "[0402] = 6000\n"
                                  "keep [0100] within [0101] [0102]\n"
                                  "keep [0400] within -1000 [0402]\n"));
        QVERIFY(say(command));
        QCOMPARE(sim->registerValue(code), after);
    }

    // The readings of a profile move with the drift timer as followers do.
    void profileDriftsWithTheTimer()
    {
        sim->applyProfile(profile("[0100] = 700\nfollow [0103] to [0100] rate 0.5\n"));
        sim->setDriftInterval(10);
        QTRY_COMPARE_WITH_TIMEOUT(sim->registerValue("0103"), quint16(700), patienceMs);
        sim->setDriftInterval(0);
    }
};

QTEST_MAIN(tst_DeviceSimulator)
#include "tst_devicesimulator.moc"

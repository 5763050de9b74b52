#include "app/appsettings.h"
#include "app/sharedconstants.h"
#include "serial/comport.h"

#include "devicesimulator.h"
#include "tests/support/heldline.h"
#include "tests/support/linkinspector.h"

#include <QtTest>

#include <QTextCodec>

#include <memory>

namespace {
const int commandsDelayMs = 20;
// Time stamps are taken when the simulator reads a line, up to one turn of the event loop after
// it was written; lower bounds allow that much.
const int stampSlackMs = 5;
// How long a wait for the link or the device lasts at most. The suite must pass on a machine
// whose every core is busy; a bound costs nothing when the test passes.
const int patienceMs = 20000;

qint64 stampOf(const DeviceSimulator &sim, const QByteArray &text)
{
    for (const DeviceSimulator::ReceivedLine &line : sim.receivedLines()) {
        if (line.text == text)
            return line.ms;
    }
    return -1;
}

} // namespace

class tst_ComPort : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DeviceSimulator> sim;
    std::unique_ptr<ComPort> port;

    void openPort()
    {
        QSignalSpy state(port.get(), &ComPort::portNewState);
        QVERIFY(state.isValid());
        port->setPortState(true);
        QCOMPARE(state.count(), 1);
        QCOMPARE(state.at(0).at(0).toBool(), true);
        QVERIFY(port->isOpen());
    }

    // Waits on the simulator's signal until it has received that many lines in all.
    bool waitForLines(int count, int timeoutMs = patienceMs)
    {
        QSignalSpy line(sim.get(), &DeviceSimulator::lineReceived);
        const QDeadlineTimer deadline(timeoutMs);
        while (sim->receivedLines().size() < count && !deadline.hasExpired())
            line.wait(int(qMax<qint64>(1, deadline.remainingTime())));
        return sim->receivedLines().size() >= count;
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<Qt::GlobalColor>();
        qRegisterMetaType<QSerialPort::SerialPortError>();
        // Characters that take two bytes: the link must count bytes, not characters.
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    }

    void init()
    {
        sim = std::make_unique<DeviceSimulator>();
        QVERIFY2(sim->open(), qPrintable(sim->errorString()));
        sim->setRegister("0100", 0x1234);
        globalAppSettings.setComPort(sim->slavePath());
        globalAppSettings.setComCommandsDelay(commandsDelayMs);
        globalAppSettings.setComStopBits(1);
        globalAppSettings.setComBaudrate(115200);
        port = std::make_unique<ComPort>(&globalAppSettings);
    }

    void cleanup()
    {
        port.reset();
        sim.reset();
    }

    void opensAPseudoTerminalByItsPath()
    {
        QSignalSpy received(port.get(), &ComPort::receivedDataSignal);
        QSignalSpy echo(port.get(), &ComPort::writeToConsoleSignal);
        QSignalSpy state(port.get(), &ComPort::portNewState);
        QVERIFY(received.isValid() && echo.isValid() && state.isValid());
        QVERIFY(sim->slavePath().startsWith('/'));

        openPort();
        port->putIntoQueue("J0100");
        QVERIFY(received.wait(patienceMs));
        QCOMPARE(received.at(0).at(0).toByteArray(), QByteArray("K0100:1234\r"));
        QCOMPARE(sim->receivedTexts(), QList<QByteArray>{"J0100"});
        QCOMPARE(echo.count(), 1);
        QCOMPARE(echo.at(0).at(0).toString(), QString("-> J0100\r"));
        QCOMPARE(echo.at(0).at(1).value<Qt::GlobalColor>(), Qt::white);
        QVERIFY(!ComPortInspector(port.get()).busy());

        state.clear();
        port->setPortState(false);
        QCOMPARE(state.count(), 1);
        QCOMPARE(state.at(0).at(0).toBool(), false);
        QVERIFY(!port->isOpen());
    }

    void openingAMissingPathFails()
    {
        QTemporaryDir dir;
        globalAppSettings.setComPort(dir.path() + "/no-such-tty");
        QSignalSpy error(port.get(), &ComPort::errorOccuredSignal);
        QSignalSpy state(port.get(), &ComPort::portNewState);
        QVERIFY(error.isValid() && state.isValid());

        port->setPortState(true);
        QVERIFY(error.count() >= 1);
        QVERIFY(!error.at(0).at(0).toString().isEmpty());
        QVERIFY(state.count() >= 1);
        for (const QList<QVariant> &arguments : qAsConst(state))
            QCOMPARE(arguments.at(0).toBool(), false);
        QVERIFY(!port->isOpen());
    }

    void closingAClosedPortEmptiesTheQueue()
    {
        ComPortInspector inspector(port.get());
        port->putIntoQueue("J0100");
        port->putIntoQueue("J0200");
        QVERIFY(!inspector.queue().isEmpty());

        QSignalSpy state(port.get(), &ComPort::portNewState);
        QVERIFY(state.isValid());
        port->setPortState(false);
        QCOMPARE(state.count(), 1);
        QCOMPARE(state.at(0).at(0).toBool(), false);
        QVERIFY(inspector.queue().isEmpty());

        // Nothing of before goes out; the next command is written at once and alone.
        QSignalSpy received(port.get(), &ComPort::receivedDataSignal);
        openPort();
        port->putIntoQueue("J0702");
        QVERIFY(received.wait(patienceMs));
        QCOMPARE(sim->receivedTexts(), QList<QByteArray>{"J0702"});
    }

    void portSettingChanges_data()
    {
        QTest::addColumn<bool>("baud");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("expectedStopBits");
        QTest::newRow("baud rate 9600") << true << 9600 << 115200 << int(QSerialPort::OneStop);
        QTest::newRow("baud rate 57600") << true << 57600 << 9600 << int(QSerialPort::OneStop);
        QTest::newRow("stop bits 2") << false << 2 << 1 << int(QSerialPort::TwoStop);
        QTest::newRow("stop bits 3") << false << 3 << 1 << int(QSerialPort::TwoStop);
        QTest::newRow("stop bits 0") << false << 0 << 1 << int(QSerialPort::TwoStop);
        QTest::newRow("stop bits 1") << false << 1 << 2 << int(QSerialPort::OneStop);
    }

    void portSettingChanges()
    {
        QFETCH(bool, baud);
        QFETCH(int, value);
        QFETCH(int, before);
        QFETCH(int, expectedStopBits);
        ComPortInspector inspector(port.get());
        auto change = [&](int v) {
            if (baud)
                port->changeBaudRate(v);
            else
                port->setStopBits(v);
        };
        auto stored = [&] {
            return baud ? int(globalAppSettings.comBaudrate()) : globalAppSettings.comStopBits();
        };

        // Closed: only the setting changes.
        change(before);
        QSignalSpy state(port.get(), &ComPort::portNewState);
        QSignalSpy error(port.get(), &ComPort::errorOccuredSignal);
        QSignalSpy timeout(port.get(), &ComPort::portTimeroutOccure);
        QSignalSpy sent(port.get(), &ComPort::dataIsSentSignal);
        QVERIFY(state.isValid() && error.isValid() && timeout.isValid() && sent.isValid());
        change(value);
        QCOMPARE(stored(), value);
        QCOMPARE(state.count() + error.count() + timeout.count() + sent.count(), 0);
        QVERIFY(!port->isOpen());

        // Open: closed and opened again with the new setting.
        change(before);
        openPort();
        state.clear();
        change(value);
        QCOMPARE(stored(), value);
        QCOMPARE(error.count(), 0);
        QCOMPARE(state.count(), 2);
        QCOMPARE(state.at(0).at(0).toBool(), false);
        QCOMPARE(state.at(1).at(0).toBool(), true);
        QVERIFY(port->isOpen());
        QCOMPARE(int(inspector.serialPort()->stopBits()), expectedStopBits);
        QCOMPARE(inspector.serialPort()->baudRate(),
                 baud ? value : int(globalAppSettings.comBaudrate()));
    }

    void noErrorIsNoError()
    {
        ComPortInspector inspector(port.get());
        openPort();
        QSignalSpy state(port.get(), &ComPort::portNewState);
        QSignalSpy error(port.get(), &ComPort::errorOccuredSignal);
        QVERIFY(state.isValid() && error.isValid());
        inspector.reportError(QSerialPort::NoError);
        QCOMPARE(state.count() + error.count(), 0);
        QVERIFY(port->isOpen());
    }

    void hangUpClosesThePortAndEmptiesTheQueue()
    {
        ComPortInspector inspector(port.get());
        sim->setSilent(true);
        openPort();
        port->putIntoQueue("J0100");
        port->putIntoQueue("J0200");
        port->putIntoQueue("J0300");
        QVERIFY(waitForLines(1));
        QCOMPARE(inspector.queue().size(), 2);

        QSignalSpy error(port.get(), &ComPort::errorOccuredSignal);
        QSignalSpy state(port.get(), &ComPort::portNewState);
        QVERIFY(error.isValid() && state.isValid());
        sim->hangUp();
        QTRY_VERIFY_WITH_TIMEOUT(state.count() >= 1, patienceMs);
        QCOMPARE(state.last().at(0).toBool(), false);
        QVERIFY(!port->isOpen());
        // Closed on the first error: the port's repeated reports never reach the listener.
        QCOMPARE(error.count(), 1);
        // The operator is told what happened, not "Unknown error".
        const QString text = error.at(0).at(0).toString();
        QVERIFY2(text.contains("disconnected") || text.contains("removed"), qPrintable(text));
        QVERIFY(inspector.queue().isEmpty());
        QVERIFY(!inspector.busy());
        QVERIFY(!inspector.answerTimerActive());

        // Back on a new line: what was queued before the error never goes out.
        QVERIFY(sim->comeBack());
        sim->setSilent(false);
        sim->clearReceived();
        globalAppSettings.setComPort(sim->slavePath());
        QSignalSpy received(port.get(), &ComPort::receivedDataSignal);
        openPort();
        port->putIntoQueue("J0702");
        QVERIFY(received.wait(patienceMs));
        QCOMPARE(sim->receivedTexts(), QList<QByteArray>{"J0702"});
        QCOMPARE(error.count(), 1);
    }

    // Set commands go in the order they were asked for, so the last one asked for is the one
    // that stays on the device; a waiting read request goes between two of them, so that the
    // device's state is read however many set commands wait. A stop command goes next, ahead of
    // everything queued, and what was queued for its register before it does not follow it.
    void queuedCommandsGoOutInTheirTurn_data()
    {
        QTest::addColumn<QStringList>("queued"); // behind J0100, which is out
        QTest::addColumn<QList<QByteArray>>("wire");
        QTest::addColumn<QStringList>("replaced"); // handed back by the last putIntoQueue
        // "/0004": the bits of its register that a set command sets (without it, all of them).

        QTest::newRow("set commands between reads")
            << QStringList{"J0200", "P0101 0001", "P0102 0002", "P0103 0003", "J0300"}
            << QList<QByteArray>{"J0100",      "P0101 0001", "J0200",
                                 "P0102 0002", "J0300",      "P0103 0003"}
            << QStringList();
        QTest::newRow("stop command ahead of all")
            << QStringList{"J0200", "P0101 0001", "P0102 0002", "P0A1A 0010"}
            << QList<QByteArray>{"J0100", "P0A1A 0010", "J0200", "P0101 0001", "P0102 0002"}
            << QStringList();
        QTest::newRow("stop command takes the place of its register's")
            << QStringList{"J0200", "P0700 0002/0002", "P0101 0001", "P0700 8004/0004",
                           "P0700 0010"}
            << QList<QByteArray>{"J0100", "P0700 0010", "J0200", "P0101 0001"}
            << QStringList{"P0700 0002", "P0700 8004"};
        QTest::newRow("stop commands in their order")
            << QStringList{"P0101 0001", "P0A1A 0010", "P0700 0060"}
            << QList<QByteArray>{"J0100", "P0A1A 0010", "P0700 0060", "P0101 0001"}
            << QStringList();
        QTest::newRow("another stop command for the register follows the first")
            << QStringList{"P0700 0010", "P0101 0001", "P0700 0080"}
            << QList<QByteArray>{"J0100", "P0700 0010", "P0700 0080", "P0101 0001"}
            << QStringList();
        QTest::newRow("the same stop command twice goes once")
            << QStringList{"P0700 0010", "P0700 0010"} << QList<QByteArray>{"J0100", "P0700 0010"}
            << QStringList();
        QTest::newRow("the same stop command again after a set command of its register")
            << QStringList{"P0700 0010", "P0700 0002", "P0101 0001", "P0700 0010"}
            << QList<QByteArray>{"J0100", "P0700 0010", "P0101 0001"} << QStringList{"P0700 0002"};
        QTest::newRow("set command after a stop command follows it")
            << QStringList{"P0700 0010", "P0700 0002"}
            << QList<QByteArray>{"J0100", "P0700 0010", "P0700 0002"} << QStringList();
        // "F:" marks a settings file's line. The operator's commands go ahead of the file's
        // lines, and the file's lines queued before one of them for its register do not follow.
        QTest::newRow("operator's command ahead of a file")
            << QStringList{"F:P0101 0001", "F:P0102 0002", "F:P0103 0003", "P0200 0007"}
            << QList<QByteArray>{"J0100", "P0200 0007", "P0101 0001", "P0102 0002", "P0103 0003"}
            << QStringList();
        QTest::newRow("operator's command ahead of a file, reads between set commands")
            << QStringList{"J0200", "F:P0101 0001", "F:P0102 0002", "P0200 0007", "J0300"}
            << QList<QByteArray>{"J0100",      "P0200 0007", "J0200",
                                 "P0101 0001", "J0300",      "P0102 0002"}
            << QStringList();
        QTest::newRow("operator's commands in their order")
            << QStringList{"F:P0101 0001", "P0200 0007", "P0201 0008", "P0300 0001"}
            << QList<QByteArray>{"J0100", "P0200 0007", "P0201 0008", "P0300 0001", "P0101 0001"}
            << QStringList();
        QTest::newRow("operator's command takes the place of the file's lines of its register")
            << QStringList{"F:P0100 0001", "F:P0101 0001", "F:P0100 0002", "P0100 0005"}
            << QList<QByteArray>{"J0100", "P0100 0005", "P0101 0001"}
            << QStringList{"P0100 0001", "P0100 0002"};
        QTest::newRow("file's line after the operator's command follows it")
            << QStringList{"P0100 0005", "F:P0100 0001"}
            << QList<QByteArray>{"J0100", "P0100 0005", "P0100 0001"} << QStringList();
        QTest::newRow("stop command takes the place of the operator's and the file's")
            << QStringList{"P0700 0002", "F:P0700 8004", "F:P0101 0001", "P0700 0010"}
            << QList<QByteArray>{"J0100", "P0700 0010", "P0101 0001"}
            << QStringList{"P0700 0002", "P0700 8004"};
        // A register of independent bits. "K:" marks the window's restore of the kept option
        // states.
        QTest::newRow("operator's command leaves the file's lines for other bits")
            << QStringList{"F:P0700 8004/0004", "F:P0700 8008/0008", "P0700 0002/0002"}
            << QList<QByteArray>{"J0100", "P0700 0002", "P0700 8004", "P0700 8008"}
            << QStringList();
        QTest::newRow("operator's command takes the place of the file's line for its bits")
            << QStringList{"F:P0700 8004/0004", "F:P0700 8008/0008", "P0700 4008/0008"}
            << QList<QByteArray>{"J0100", "P0700 4008", "P0700 8004"} << QStringList{"P0700 8008"};
        QTest::newRow("operator's option command takes the place of a file's whole value")
            << QStringList{"F:P0700 1234", "F:P0101 0001", "P0700 8004/0004"}
            << QList<QByteArray>{"J0100", "P0700 8004", "P0101 0001"} << QStringList{"P0700 1234"};
        QTest::newRow("operator's own earlier command for the same bits goes")
            << QStringList{"P0100 0001", "P0101 0001", "P0100 0002"}
            << QList<QByteArray>{"J0100", "P0101 0001", "P0100 0002"} << QStringList{"P0100 0001"};
        QTest::newRow("operator's own earlier command for other bits stays")
            << QStringList{"P0700 8004/0004", "P0700 0002/0002", "P0700 4004/0004"}
            << QList<QByteArray>{"J0100", "P0700 0002", "P0700 4004"} << QStringList{"P0700 8004"};
        QTest::newRow("operator's whole value takes the place of the operator's option command")
            << QStringList{"P0700 8004/0004", "P0700 1234"}
            << QList<QByteArray>{"J0100", "P0700 1234"} << QStringList{"P0700 8004"};
        QTest::newRow("operator's option command leaves the operator's whole value before it")
            << QStringList{"P0700 1234", "P0700 8004/0004"}
            << QList<QByteArray>{"J0100", "P0700 1234", "P0700 8004"} << QStringList();
        QTest::newRow("the window's restore takes no file line's place")
            << QStringList{"F:P0700 8004/0004", "K:P0700 4004/0004"}
            << QList<QByteArray>{"J0100", "P0700 4004", "P0700 8004"} << QStringList();
        QTest::newRow("operator's command takes the place of the window's restore")
            << QStringList{"K:P0700 4004/0004", "K:P0700 4008/0008", "P0700 8004/0004"}
            << QList<QByteArray>{"J0100", "P0700 4008", "P0700 8004"} << QStringList{"P0700 4004"};
        // A stop takes out a file's every line of its register, and of the operator's commands
        // and the restore only those for its bits (the laser started, or an option that touches
        // the running bit): an option clicked just before it still goes, after it.
        QTest::newRow("stop command takes the file's lines and the commands for its bits")
            << QStringList{"F:P0700 8004/0004", "P0700 4008/0008", "K:P0700 4004/0004",
                           "P0700 8003/0003",   "P0700 0002/0002", "P0700 0010/0002"}
            << QList<QByteArray>{"J0100", "P0700 0010", "P0700 4008", "P0700 4004"}
            << QStringList{"P0700 8003", "P0700 0002", "P0700 8004"};
    }

    void queuedCommandsGoOutInTheirTurn()
    {
        QFETCH(QStringList, queued);
        QFETCH(QList<QByteArray>, wire);
        QFETCH(QStringList, replaced);
        sim->setSilent(true);
        openPort();
        port->setStopCommandDelay(50);
        QSignalSpy received(port.get(), &ComPort::receivedDataSignal);
        QVERIFY(received.isValid());
        port->putIntoQueue("J0100");
        QVERIFY(waitForLines(1));
        QStringList handedBack;
        for (QString command : queued) {
            CommandSource source = CommandSource::Operator;
            if (command.startsWith("F:") || command.startsWith("K:")) {
                source = command.startsWith("F:") ? CommandSource::SettingsFile
                                                  : CommandSource::KeptOptions;
                command = command.mid(2);
            }
            quint16 bits = QueuedCommand::wholeRegister;
            if (command.contains('/')) {
                bits = quint16(command.section('/', 1).toUInt(nullptr, 16));
                command = command.section('/', 0, 0);
            }
            handedBack.clear();
            const QueuedCommand line(command, source, bits);
            for (const Replacement &taken : port->putIntoQueue(line)) {
                handedBack << taken.command.text;
                // Each gave way to the command just put.
                QCOMPARE(taken.by.text, command);
            }
        }
        QCOMPARE(handedBack, replaced);

        sim->setSilent(false);
        sim->send("K0100:0005\r");
        QVERIFY2(waitForLines(wire.size()), sim->receivedTexts().join(' ').constData());
        QTRY_COMPARE_WITH_TIMEOUT(ComPortInspector(port.get()).queue().size(), 0, patienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(!ComPortInspector(port.get()).busy(), patienceMs);
        QCOMPARE(sim->receivedTexts(), wire);
        QCOMPARE(received.at(0).at(0).toByteArray(), QByteArray("K0100:0005\r"));
    }

    void setCommandQueuedDuringTheCommandsDelayGoesFirst()
    {
        const int delay = 300;
        globalAppSettings.setComCommandsDelay(delay);
        openPort();
        ComPortInspector inspector(port.get());
        QSignalSpy received(port.get(), &ComPort::receivedDataSignal);
        QVERIFY(received.isValid());
        bool waiting = false;
        connect(port.get(), &ComPort::receivedDataSignal, this, [&] {
            if (received.count() != 1)
                return; // the spy, connected first, has counted this reply: first one only
            QTimer::singleShot(0, port.get(), [&] {
                // The reply has freed the link; the next write is scheduled.
                waiting = !inspector.busy() && inspector.queue() == QList<QString>{"J0200\r"};
                port->putIntoQueue("P0101 0007");
            });
        });
        port->putIntoQueue("J0100");
        port->putIntoQueue("J0200");
        QVERIFY(waitForLines(3));
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 2, patienceMs);
        QVERIFY(waiting);
        const QList<QByteArray> expected{"J0100", "P0101 0007", "J0200"};
        QCOMPARE(sim->receivedTexts(), expected);
        // Written by the scheduled write, a commands delay after the reply.
        QVERIFY(stampOf(*sim, "P0101 0007") - stampOf(*sim, "J0100") >= delay - stampSlackMs);
    }

    void replyInFiveChunks()
    {
        // Gaps well within the time-out, the whole longer than it: each chunk restarts it.
        const int gap = 300;
        ComPortInspector inspector(port.get());
        openPort();
        QSignalSpy received(port.get(), &ComPort::receivedDataSignal);
        QSignalSpy timeout(port.get(), &ComPort::portTimeroutOccure);
        QSignalSpy echo(port.get(), &ComPort::writeToConsoleSignal);
        QVERIFY(received.isValid() && timeout.isValid() && echo.isValid());
        QElapsedTimer clock;
        connect(port.get(), &ComPort::writeToConsoleSignal, this, [&] { clock.start(); });
        sim->fragmentNextReply(5, gap);
        port->putIntoQueue("J0100");
        QVERIFY(received.wait(patienceMs));
        QVERIFY(clock.elapsed() >= 4 * gap - stampSlackMs);
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toByteArray(), QByteArray("K0100:1234\r"));
        QCOMPARE(timeout.count(), 0);
        QVERIFY(!inspector.busy());
        QVERIFY(!inspector.answerTimerActive());
    }

    void lineAndStartOfTheNextInOneChunk()
    {
        ComPortInspector inspector(port.get());
        openPort();
        QSignalSpy received(port.get(), &ComPort::receivedDataSignal);
        QVERIFY(received.isValid());
        sim->appendToNextReply("K0200:00");
        port->putIntoQueue("J0100");
        QVERIFY(received.wait(patienceMs));
        QCOMPARE(received.at(0).at(0).toByteArray(), QByteArray("K0100:1234\r"));
        QVERIFY(!inspector.answerTimerActive());

        // The rest was dropped with the buffer: the next reply stands on its own.
        sim->setRegister("0300", 0x00AB);
        port->putIntoQueue("J0300");
        QVERIFY(received.wait(patienceMs));
        QCOMPARE(received.count(), 2);
        QCOMPARE(received.at(1).at(0).toByteArray(), QByteArray("K0300:00AB\r"));
    }

    void leadingLineFeedEndsInATimeOut()
    {
        ComPortInspector inspector(port.get());
        openPort();
        QSignalSpy received(port.get(), &ComPort::receivedDataSignal);
        QSignalSpy timeout(port.get(), &ComPort::portTimeroutOccure);
        QVERIFY(received.isValid() && timeout.isValid());
        QElapsedTimer clock;
        connect(port.get(), &ComPort::writeToConsoleSignal, this, [&] { clock.start(); });
        sim->prefixNextReply("\n");
        port->putIntoQueue("J0100");
        port->putIntoQueue("J0200");
        QVERIFY(timeout.wait(patienceMs));
        QVERIFY(clock.elapsed() >= 1000 - stampSlackMs);
        QCOMPARE(received.count(), 0);
        QVERIFY(inspector.queue().isEmpty());
        QVERIFY(!inspector.busy());
        QCOMPARE(sim->receivedTexts(), QList<QByteArray>{"J0100"});
    }

    void stopCommands_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("isStop");
        for (const QString &stop : ::stopCommands())
            QTest::newRow(qPrintable(stop)) << stop << true;
        QTest::newRow("typed in lower case") << QString("p0a1a 0060") << true;
        QTest::newRow("two blanks") << QString("P0700  0010") << false;
        QTest::newRow("start command") << QString("P0700 0002") << false;
        QTest::newRow("other register") << QString("P0100 0010") << false;
    }

    void stopCommands()
    {
        QFETCH(QString, typed);
        QFETCH(bool, isStop);
        const int stopDelay = 200;
        // The window upper-cases what the operator typed before it queues it.
        const QString command = typed.toUpper();
        openPort();
        port->setStopCommandDelay(stopDelay);
        QSignalSpy sent(port.get(), &ComPort::dataIsSentSignal);
        QVERIFY(sent.isValid());

        // Alone: a plain set command is done as soon as it is written, a stop command only
        // after the stop-command delay.
        int sentRightAfterEcho = -1;
        QElapsedTimer clock;
        QObject probe;
        connect(port.get(), &ComPort::writeToConsoleSignal, &probe, [&] {
            clock.start();
            QTimer::singleShot(0, &probe, [&] { sentRightAfterEcho = sent.count(); });
        });
        port->putIntoQueue(command);
        QTRY_VERIFY_WITH_TIMEOUT(sent.count() == 1 && sentRightAfterEcho != -1, patienceMs);
        QObject::disconnect(port.get(), nullptr, &probe, nullptr);
        QCOMPARE(sentRightAfterEcho, isStop ? 0 : 1);
        if (isStop)
            QVERIFY(clock.elapsed() >= stopDelay - 1);

        // With a read request behind it: the stop-command delay, then the commands delay.
        port->putIntoQueue(command);
        port->putIntoQueue("J0100");
        QVERIFY(waitForLines(3));
        const QList<DeviceSimulator::ReceivedLine> lines = sim->receivedLines();
        QCOMPARE(lines.at(2).text, QByteArray("J0100"));
        const qint64 gap = lines.at(2).ms - lines.at(1).ms;
        const qint64 least = (isStop ? stopDelay : 0) + commandsDelayMs - stampSlackMs;
        QVERIFY2(gap >= least, qPrintable(QString::number(gap)));
    }

    void commandsDelayPacesTheQueue()
    {
        const int delay = 200;
        globalAppSettings.setComCommandsDelay(delay);
        openPort();
        QSignalSpy received(port.get(), &ComPort::receivedDataSignal);
        QVERIFY(received.isValid());
        ComPortInspector inspector(port.get());
        QSignalSpy timedOut(port.get(), &ComPort::portTimeroutOccure);
        QVERIFY(timedOut.isValid());
        port->putIntoQueue("J0100");
        // The first one, with the link free, is written at once rather than scheduled.
        QVERIFY(inspector.busy());
        QVERIFY(inspector.queue().isEmpty());
        port->putIntoQueue("J0200");
        port->putIntoQueue("P0101 0001");
        port->putIntoQueue("J0300");
        QVERIFY(waitForLines(4));
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 3, patienceMs);

        const QList<DeviceSimulator::ReceivedLine> lines = sim->receivedLines();
        const QList<QByteArray> expected{"J0100", "P0101 0001", "J0200", "J0300"};
        QCOMPARE(sim->receivedTexts(), expected);
        for (int i = 1; i < lines.size(); ++i) {
            const qint64 gap = lines.at(i).ms - lines.at(i - 1).ms;
            QVERIFY2(gap >= delay - stampSlackMs, qPrintable(QString::number(gap)));
        }
        // Nothing waited for a reply that never comes: the set command is not answered.
        QCOMPARE(timedOut.count(), 0);
    }

    // Emptied while the link waits out the commands delay: a command queued then is written by
    // the scheduled write, not at once, so the delay holds between two commands however the
    // queue is emptied and filled.
    void clearQueueDuringTheCommandsDelay()
    {
        const int delay = 300;
        globalAppSettings.setComCommandsDelay(delay);
        openPort();
        ComPortInspector inspector(port.get());
        QSignalSpy received(port.get(), &ComPort::receivedDataSignal);
        QVERIFY(received.isValid());
        bool waitsForTheScheduledWrite = false;
        connect(port.get(), &ComPort::receivedDataSignal, this, [&] {
            if (received.count() != 1)
                return;
            QTimer::singleShot(0, port.get(), [&] {
                port->clearQueue();
                port->putIntoQueue("J0300");
                waitsForTheScheduledWrite
                    = !inspector.busy() && inspector.queue() == QList<QString>{"J0300\r"};
            });
        });
        port->putIntoQueue("J0100");
        port->putIntoQueue("J0200");
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 2, patienceMs);
        QVERIFY(waitsForTheScheduledWrite);
        const QList<QByteArray> expected{"J0100", "J0300"};
        QCOMPARE(sim->receivedTexts(), expected);
        QVERIFY(stampOf(*sim, "J0300") - stampOf(*sim, "J0100") >= delay - stampSlackMs);
        QVERIFY(!inspector.busy());
        QVERIFY(inspector.queue().isEmpty());
    }

    void setCommandAloneEndsWithDataIsSent()
    {
        globalAppSettings.setComCommandsDelay(300);
        openPort();
        ComPortInspector inspector(port.get());
        QSignalSpy sent(port.get(), &ComPort::dataIsSentSignal);
        QSignalSpy received(port.get(), &ComPort::receivedDataSignal);
        QVERIFY(sent.isValid() && received.isValid());
        bool freeWhenSent = false;
        bool busyAfterRead = false;
        connect(port.get(), &ComPort::dataIsSentSignal, this, [&] {
            freeWhenSent = !inspector.busy();
            port->putIntoQueue("J0100");
            busyAfterRead = inspector.busy() && inspector.queue().isEmpty();
            port->putIntoQueue("J0200");
        });
        port->putIntoQueue("P0101 0001");
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 2, patienceMs);
        QCOMPARE(sent.count(), 1);
        QVERIFY(freeWhenSent);
        QVERIFY(busyAfterRead);
        const QList<QByteArray> expected{"P0101 0001", "J0100", "J0200"};
        QCOMPARE(sim->receivedTexts(), expected);
        // J0200 waited for J0100's reply and then the commands delay.
        QVERIFY(stampOf(*sim, "J0200") - stampOf(*sim, "J0100") >= 300 - stampSlackMs);
    }

    void emptyCommand_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("device answers") << false;
        QTest::newRow("device silent") << true;
    }

    void emptyCommand()
    {
        QFETCH(bool, silent);
        sim->setSilent(silent);
        openPort();
        QSignalSpy received(port.get(), &ComPort::receivedDataSignal);
        QSignalSpy timeout(port.get(), &ComPort::portTimeroutOccure);
        QSignalSpy echo(port.get(), &ComPort::writeToConsoleSignal);
        QVERIFY(received.isValid() && timeout.isValid() && echo.isValid());
        port->putIntoQueue(QString());
        QTRY_VERIFY_WITH_TIMEOUT(received.count() + timeout.count() == 1, patienceMs);
        QCOMPARE(echo.at(0).at(0).toString(), QString("-> \r"));
        QCOMPARE(sim->receivedTexts(), QList<QByteArray>{QByteArray()});
        if (silent) {
            QCOMPARE(timeout.count(), 1);
        } else {
            QCOMPARE(received.count(), 1);
            QCOMPARE(received.at(0).at(0).toByteArray(), DeviceSimulator::errorReply(1));
        }
    }

    // The port reports written bytes as it pleases; the link must still finish every command.

    void longCommandWrittenInPieces_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("isRead");
        QTest::newRow("set command") << "P0100 " + QString(300000, 'A') << false;
        QTest::newRow("read request") << "J" + QString(300000, '0') << true;
    }

    void longCommandWrittenInPieces()
    {
        QFETCH(QString, command);
        QFETCH(bool, isRead);
        openPort();
        ComPortInspector inspector(port.get());
        QSignalSpy reports(inspector.serialPort(), &QSerialPort::bytesWritten);
        QSignalSpy echo(port.get(), &ComPort::writeToConsoleSignal);
        QSignalSpy sent(port.get(), &ComPort::dataIsSentSignal);
        QSignalSpy received(port.get(), &ComPort::receivedDataSignal);
        QVERIFY(reports.isValid() && echo.isValid() && sent.isValid() && received.isValid());
        port->putIntoQueue(command);
        if (isRead)
            QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, patienceMs);
        else
            QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 1, patienceMs);
        QVERIFY2(reports.count() > 1, "the port wrote the command in one piece");
        QCOMPARE(echo.count(), 1);
        QCOMPARE(echo.at(0).at(0).toString(), "-> " + command + "\r");
        QCOMPARE(sim->receivedTexts(), QList<QByteArray>{command.toLatin1()});
        QVERIFY(!inspector.busy());
    }

    void writeReportsInPieces_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QList<qint64>>("reports");
        QTest::newRow("read in one report") << "J0100" << QList<qint64>{6};
        QTest::newRow("read in two reports") << "J0100" << QList<qint64>{2, 4};
        QTest::newRow("read byte by byte") << "J0100" << QList<qint64>{1, 1, 1, 1, 1, 1};
        QTest::newRow("read with bytes to spare") << "J0100" << QList<qint64>{5, 7};
        QTest::newRow("set in three reports") << "P0101 0001" << QList<qint64>{3, 3, 5};
        QTest::newRow("stop in two reports") << "P0700 0010" << QList<qint64>{10, 1};
        // "Ä" and "Ö" take two bytes each: as many bytes as the command has characters, then
        // the last two.
        QTest::newRow("two-byte characters")
            << QString::fromUtf8("P0101 \xC3\x84\xC3\x96") << QList<qint64>{9, 2};
    }

    void writeReportsInPieces()
    {
        QFETCH(QString, command);
        QFETCH(QList<qint64>, reports);
        const bool isRead = !command.startsWith('P');
        const bool isStop = ::stopCommands().contains(command);
        sim->setSilent(true);
        openPort();
        port->setStopCommandDelay(50);
        ComPortInspector inspector(port.get());
        inspector.takeOverWriteReports();
        QSignalSpy echo(port.get(), &ComPort::writeToConsoleSignal);
        QSignalSpy sent(port.get(), &ComPort::dataIsSentSignal);
        QVERIFY(echo.isValid() && sent.isValid());

        port->putIntoQueue(command);
        QVERIFY(waitForLines(1));
        for (int i = 0; i < reports.size() - 1; ++i) {
            inspector.reportWritten(reports.at(i));
            QCOMPARE(echo.count(), 0);
            QVERIFY(!inspector.answerTimerActive());
            QCOMPARE(sent.count(), 0);
            QVERIFY(inspector.busy());
        }
        inspector.reportWritten(reports.last());
        QCOMPARE(echo.count(), 1);
        QCOMPARE(echo.at(0).at(0).toString(), "-> " + command + "\r");
        if (isRead) {
            // Waiting for its reply.
            QVERIFY(inspector.answerTimerActive());
            QVERIFY(inspector.busy());
        } else if (isStop) {
            QCOMPARE(sent.count(), 0);
            QVERIFY(sent.wait(patienceMs));
            QVERIFY(!inspector.busy());
        } else {
            QCOMPARE(sent.count(), 1);
            QVERIFY(!inspector.busy());
        }
        // Nothing reported twice: a further report changes nothing.
        inspector.reportWritten(6);
        QCOMPARE(echo.count(), 1);
    }

    void twoCommandsInOneReport()
    {
        sim->setSilent(true);
        openPort();
        ComPortInspector inspector(port.get());
        inspector.takeOverWriteReports();
        QSignalSpy echo(port.get(), &ComPort::writeToConsoleSignal);
        QSignalSpy sent(port.get(), &ComPort::dataIsSentSignal);
        QVERIFY(echo.isValid() && sent.isValid());

        port->putIntoQueue("P0101 0001");
        QVERIFY(waitForLines(1));
        // Bytes arriving while a set command is current free the link before the port has
        // reported the set command written; the next command then goes out at once.
        sim->send("X\r");
        QTRY_VERIFY_WITH_TIMEOUT(!inspector.busy(), patienceMs);
        port->putIntoQueue("J0100");
        QVERIFY(waitForLines(2));

        inspector.reportWritten(11 + 6);
        QCOMPARE(echo.count(), 2);
        QCOMPARE(echo.at(0).at(0).toString(), QString("-> P0101 0001\r"));
        QCOMPARE(echo.at(1).at(0).toString(), QString("-> J0100\r"));
        // The read request is the one on the line: it waits for its reply.
        QVERIFY(inspector.answerTimerActive());
        QVERIFY(inspector.busy());
        QCOMPARE(sent.count(), 0);
    }

    void replyBeforeTheWriteReport()
    {
        openPort();
        ComPortInspector inspector(port.get());
        inspector.takeOverWriteReports();
        QSignalSpy received(port.get(), &ComPort::receivedDataSignal);
        QSignalSpy echo(port.get(), &ComPort::writeToConsoleSignal);
        QVERIFY(received.isValid() && echo.isValid());
        QList<QString> order;
        QObject probe;
        connect(port.get(), &ComPort::writeToConsoleSignal, &probe,
                [&order](const QString &text) { order << text; });
        connect(port.get(), &ComPort::receivedDataSignal, &probe,
                [&order](const QByteArray &line) { order << QString::fromLatin1(line); });
        port->putIntoQueue("J0100");
        QVERIFY(received.wait(patienceMs));
        inspector.reportWritten(6);
        QCOMPARE(echo.count(), 1);
        // The echo comes first, as the line had it.
        QCOMPARE(order, (QList<QString>{"-> J0100\r", "K0100:1234\r"}));
        // Answered already: no time-out may follow.
        QVERIFY(!inspector.answerTimerActive());
        QVERIFY(!inspector.busy());
    }

    void aStopDelayBegunBeforeACloseEndsWithIt()
    {
        // A stop command, then a close and a new open within its stop-command delay: the old
        // pause must not free the link while a read request of the new connection waits.
        openPort();
        port->setStopCommandDelay(300);
        QSignalSpy echo(port.get(), &ComPort::writeToConsoleSignal);
        QSignalSpy timedOut(port.get(), &ComPort::portTimeroutOccure);
        QVERIFY(echo.isValid() && timedOut.isValid());
        port->putIntoQueue("P0700 0010");
        QVERIFY(echo.wait(patienceMs));
        port->setPortState(false);
        openPort();
        sim->setSilent(true);
        port->putIntoQueue("J0100");
        port->putIntoQueue("J0200");
        QVERIFY(timedOut.wait(patienceMs));
        QCOMPARE(sim->receivedTexts(), (QList<QByteArray>{"P0700 0010", "J0100"}));
    }

    void bytesDuringAStopPauseDoNotShortenIt_data()
    {
        QTest::addColumn<bool>("beforeTheWriteReport");
        QTest::newRow("noise in the pause") << false;
        QTest::newRow("noise before the write report") << true;
    }

    void bytesDuringAStopPauseDoNotShortenIt()
    {
        QFETCH(bool, beforeTheWriteReport);
        const int stopDelay = 400;
        const QString stop = QStringLiteral("P0700 0010");
        openPort();
        port->setStopCommandDelay(stopDelay);
        ComPortInspector inspector(port.get());
        if (beforeTheWriteReport)
            inspector.takeOverWriteReports();
        QSignalSpy sent(port.get(), &ComPort::dataIsSentSignal);
        QVERIFY(sent.isValid());
        // The pause begins with the write report, which the echo shows. Line noise comes as
        // soon as it begins (or before the report), and a command the operator sends as soon
        // as the noise is in.
        qint64 pauseFrom = -1;
        QObject context;
        connect(port.get(), &ComPort::writeToConsoleSignal, &context, [&] {
            if (pauseFrom >= 0)
                return;
            pauseFrom = sim->elapsedMs();
            if (!beforeTheWriteReport)
                sim->send("noise");
        });
        bool noiseIn = false;
        bool busyAfterNoise = false;
        connect(inspector.serialPort(), &QSerialPort::readyRead, &context, [&] {
            if (noiseIn)
                return;
            noiseIn = true;
            busyAfterNoise = inspector.busy();
            port->putIntoQueue("J0100");
        });
        port->putIntoQueue(stop);
        if (beforeTheWriteReport) {
            QVERIFY(waitForLines(1));
            sim->send("noise");
        }
        QTRY_VERIFY_WITH_TIMEOUT(noiseIn, patienceMs);
        QVERIFY(busyAfterNoise);
        if (beforeTheWriteReport)
            inspector.reportWritten(stop.size() + 1);
        QVERIFY(waitForLines(2));
        QCOMPARE(sim->receivedTexts().at(1), QByteArray("J0100"));
        const qint64 sincePause = stampOf(*sim, "J0100") - pauseFrom;
        QVERIFY2(pauseFrom >= 0 && sincePause >= stopDelay + commandsDelayMs - stampSlackMs,
                 qPrintable(QString::number(sincePause)));
        // The pause's end wrote the waiting command; it did not report the link as done.
        QCOMPARE(sent.count(), 0);
    }

    // A description may give any pause after a stop command, up to what 32 bits hold; the link
    // takes at most 5000 ms of it. Every stop command waits the whole pause after the one before
    // it, a further stop command asked during the pause too (a device that ignores commands
    // during its pause would lose one sent sooner), and the device gets the same pause after the
    // last one.
    void everyStopCommandWaitsTheWholePause_data()
    {
        QTest::addColumn<uint>("pause");
        QTest::addColumn<int>("taken"); // the pause taken after each stop command
        QTest::newRow("3 s") << 3000u << 3000;
        QTest::newRow("10 minutes") << 600000u << 5000;
        QTest::newRow("2^31 ms") << 2147483648u << 5000;
        QTest::newRow("2^32 - 1 ms") << 4294967295u << 5000;
    }

    void everyStopCommandWaitsTheWholePause()
    {
        QFETCH(uint, pause);
        QFETCH(int, taken);
        openPort();
        port->setStopCommandDelay(pause);
        QObject context;
        bool asked = false;
        connect(port.get(), &ComPort::writeToConsoleSignal, &context, [&] {
            if (asked)
                return;
            asked = true;
            port->putIntoQueue(QStringLiteral("P0A1A 0010"));
            port->putIntoQueue(QStringLiteral("J0100"));
        });
        port->putIntoQueue(QStringLiteral("P0700 0010"));
        QVERIFY(waitForLines(3, patienceMs + 2 * taken));
        QCOMPARE(sim->receivedTexts(), (QList<QByteArray>{"P0700 0010", "P0A1A 0010", "J0100"}));
        const qint64 first = stampOf(*sim, "P0700 0010");
        const qint64 second = stampOf(*sim, "P0A1A 0010");
        const qint64 read = stampOf(*sim, "J0100");
        QVERIFY2(second - first >= taken + commandsDelayMs - stampSlackMs,
                 qPrintable(QString::number(second - first)));
        QVERIFY2(read - second >= taken + commandsDelayMs - stampSlackMs,
                 qPrintable(QString::number(read - second)));
    }

    // The program ends: the stop commands queued, and those the window kept, go out one after
    // another, each after the pause of the one before it and in the order asked; nothing else
    // is written and no reply is awaited; then the port closes and the link tells which went
    // out. A line that goes away, or one that is held, ends it sooner.
    void closingAfterStopsSendsOnlyTheStopCommands_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QStringList>("written");    // from the call on, as stopsEnded tells too
        QTest::addColumn<QStringList>("handedBack"); // by clearQueue after the close

        // P0700 0010 is written; in its pause P0A1A 0010, P0101 0001 and J0200 are queued.
        QTest::newRow("in the pause after a stop command")
            << "pause" << QStringList{"P0A1A 0010"} << QStringList{"P0101 0001", "J0200"};
        // The same, and the window kept P0700 0080 (asked before P0A1A 0010) and P0101 0002,
        // which is not the link's to send.
        QTest::newRow("with the window's kept commands")
            << "kept" << QStringList{"P0700 0080", "P0A1A 0010"}
            << QStringList{"P0101 0001", "J0200"};
        // J0100 is on the line and the device is silent; P0700 0010 waits behind it.
        QTest::newRow("a read request on the line")
            << "read" << QStringList{"P0700 0010"} << QStringList();
        QTest::newRow("no stop command") << "none" << QStringList() << QStringList{"P0101 0001"};
        // The line goes in the pause after P0700 0010: the port closes at once.
        QTest::newRow("the line goes")
            << "hang-up" << QStringList() << QStringList{"P0101 0001", "P0A1A 0010", "J0200"};
    }

    void closingAfterStopsSendsOnlyTheStopCommands()
    {
        QFETCH(QString, road);
        QFETCH(QStringList, written);
        QFETCH(QStringList, handedBack);
        const uint pause = 300;
        openPort();
        port->setStopCommandDelay(pause);
        QSignalSpy stopsEnded(port.get(), &ComPort::stopsEnded);
        QSignalSpy timedOut(port.get(), &ComPort::portTimeroutOccure);
        QSignalSpy received(port.get(), &ComPort::receivedDataSignal);
        QSignalSpy writes(port.get(), &ComPort::commandWritten);
        QVERIFY(stopsEnded.isValid() && timedOut.isValid() && received.isValid()
                && writes.isValid());
        QList<QueuedCommand> kept;
        if (road == "read" || road == "none") {
            sim->setSilent(true);
            port->putIntoQueue("J0100");
            QVERIFY(waitForLines(1));
            port->putIntoQueue(road == "read" ? "P0700 0010" : "P0101 0001");
        } else {
            // Asked before what follows.
            const QueuedCommand earlierStop("P0700 0080", CommandSource::Operator, 0x0002);
            const QueuedCommand earlierSet("P0101 0002", CommandSource::Operator,
                                           QueuedCommand::wholeRegister);
            if (road == "kept")
                kept << earlierSet << earlierStop;
            port->putIntoQueue("P0700 0010");
            QVERIFY(writes.wait(patienceMs));
            port->putIntoQueue("P0A1A 0010");
            port->putIntoQueue("P0101 0001");
            port->putIntoQueue("J0200");
        }
        writes.clear();
        port->closeAfterStops(kept);
        if (road == "hang-up")
            sim->hangUp();
        QVERIFY(stopsEnded.count() == 1 || stopsEnded.wait(patienceMs));
        QCOMPARE(stopsEnded.count(), 1);
        QCOMPARE(stopsEnded.at(0).at(0).toStringList(), written);
        QVERIFY(!port->isOpen());
        QStringList texts;
        for (const QList<QVariant> &write : qAsConst(writes))
            texts << write.at(0).toString();
        QCOMPARE(texts, written);
        QStringList back;
        for (const QueuedCommand &command : port->clearQueue())
            back << command.text;
        QCOMPARE(back, handedBack);
        // No reply was awaited, none passed on.
        QCOMPARE(received.count(), 0);
        QCOMPARE(timedOut.count(), 0);
        if (road == "hang-up")
            return;
        // The device got them, each stop command the pause after the one before it.
        QList<QByteArray> wire{"P0700 0010"};
        if (road == "read" || road == "none")
            wire = {"J0100"};
        for (const QString &command : written) {
            if (!wire.contains(command.toLatin1()))
                wire << command.toLatin1();
        }
        QVERIFY(waitForLines(wire.size()));
        QCOMPARE(sim->receivedTexts(), wire);
        const QList<DeviceSimulator::ReceivedLine> lines = sim->receivedLines();
        for (int i = 1; i < lines.size(); ++i) {
            if (!CommandQueue::isStopCommand(QString::fromLatin1(lines.at(i - 1).text)))
                continue;
            QVERIFY2(lines.at(i).ms - lines.at(i - 1).ms >= qint64(pause) - stampSlackMs,
                     qPrintable(QString::number(lines.at(i).ms - lines.at(i - 1).ms)));
        }
    }

    // The line is held (flow control shut) when the program ends with two stop commands
    // queued: the first is never taken, and the end does not wait for it for ever. The port
    // error closes the port; the link tells that no stop command went out and hands both back.
    void closingAfterStopsOnAHeldLineEnds()
    {
        HeldLine line;
        QVERIFY(!line.slavePath().isEmpty());
        globalAppSettings.setComPort(line.slavePath());
        openPort();
        QVERIFY(line.hold());
        QSignalSpy stopsEnded(port.get(), &ComPort::stopsEnded);
        QSignalSpy error(port.get(), &ComPort::errorOccuredSignal);
        QVERIFY(stopsEnded.isValid() && error.isValid());
        port->putIntoQueue("P0700 0010");
        port->putIntoQueue("P0A1A 0010");
        port->closeAfterStops({});
        QVERIFY(stopsEnded.wait(patienceMs));
        QCOMPARE(stopsEnded.at(0).at(0).toStringList(), QStringList());
        QCOMPARE(error.count(), 1);
        QVERIFY(!port->isOpen());
        QStringList back;
        for (const QueuedCommand &command : port->clearQueue())
            back << command.text;
        QCOMPARE(back, (QStringList{"P0700 0010", "P0A1A 0010"}));
    }

    void oneCommandOnTheLineWhenTheQueueIsRefilledDuringTheDelay()
    {
        globalAppSettings.setComCommandsDelay(200);
        openPort();
        sim->setReplyDelay(400);
        QSignalSpy received(port.get(), &ComPort::receivedDataSignal);
        QVERIFY(received.isValid());
        // Once the first reply has freed the link, J0200 waits out the commands delay.
        connect(port.get(), &ComPort::receivedDataSignal, this, [&] {
            if (received.count() != 1)
                return;
            QTimer::singleShot(0, port.get(), [&] {
                port->clearQueue();
                port->putIntoQueue("J0300"); // the link is free: written at once
                port->putIntoQueue("J0400");
            });
        });
        port->putIntoQueue("J0100");
        port->putIntoQueue("J0200");
        QVERIFY(waitForLines(3));
        QCOMPARE(sim->receivedTexts(), (QList<QByteArray>{"J0100", "J0300", "J0400"}));
        // J0400 waits for the reply to J0300 (400 ms) and the commands delay after it.
        const qint64 gap = stampOf(*sim, "J0400") - stampOf(*sim, "J0300");
        QVERIFY2(gap >= 400 + 200 - stampSlackMs, qPrintable(QString::number(gap)));
    }

    void strayBytesWhileFreeDoNotLookLikeASilentDevice()
    {
        openPort();
        QSignalSpy received(port.get(), &ComPort::receivedDataSignal);
        QVERIFY(received.isValid());
        port->putIntoQueue("J0100");
        QVERIFY(received.wait(patienceMs));
        QVERIFY(!ComPortInspector(port.get()).busy());
        QSignalSpy arrived(ComPortInspector(port.get()).serialPort(), &QSerialPort::readyRead);
        QVERIFY(arrived.isValid());
        sim->send("noise");
        QVERIFY(arrived.wait(patienceMs));
        QVERIFY(!ComPortInspector(port.get()).answerTimerActive());
    }

    void garbageNeverFillsMemory()
    {
        openPort();
        sim->setSilent(true);
        QSignalSpy timedOut(port.get(), &ComPort::portTimeroutOccure);
        QVERIFY(timedOut.isValid());
        port->putIntoQueue("J0100");
        QVERIFY(waitForLines(1));
        // The buffer as the link leaves it after each piece that arrives.
        int largest = 0;
        QObject context;
        connect(ComPortInspector(port.get()).serialPort(), &QSerialPort::readyRead, &context,
                [&] { largest = qMax(largest, ComPortInspector(port.get()).receiveBufferSize()); });
        for (int i = 0; i < 20; ++i)
            sim->send(QByteArray(1000, 'x'));
        QVERIFY(timedOut.wait(patienceMs));
        QVERIFY2(largest >= 4000 && largest <= 4096, qPrintable(QString::number(largest)));
    }

    void aRejectedLineStaysRejectedPastTheBufferLimit()
    {
        // A line that starts with a stray byte is never a reply, however long it grows: the
        // bytes dropped to hold the buffer in size must not make its tail look like one.
        openPort();
        sim->setSilent(true);
        QSignalSpy received(port.get(), &ComPort::receivedDataSignal);
        QSignalSpy timedOut(port.get(), &ComPort::portTimeroutOccure);
        QVERIFY(received.isValid() && timedOut.isValid());
        port->putIntoQueue("J0100");
        QVERIFY(waitForLines(1));
        // The line end follows once the link has cut the buffer down: any piece that arrives
        // after the buffer is full is cut, and one more piece is sent to make sure one comes.
        bool full = false;
        bool cut = false;
        QObject context;
        connect(ComPortInspector(port.get()).serialPort(), &QSerialPort::readyRead, &context, [&] {
            if (cut)
                return;
            if (full) {
                cut = true;
                sim->send("\r");
            } else if (ComPortInspector(port.get()).receiveBufferSize() >= 4096) {
                full = true;
                sim->send(QByteArray(100, 'K'));
            }
        });
        sim->send("x" + QByteArray(6000, 'K'));
        QTRY_VERIFY_WITH_TIMEOUT(!timedOut.isEmpty() || !received.isEmpty(), patienceMs);
        QVERIFY(cut);
        QCOMPARE(received.count(), 0);
    }

    // However the line behaves, a request without an acceptable reply ends in a time-out a
    // bounded time after it was written; before, every chunk restarted the one-second wait.
    void aLineThatNeverFallsSilentStillTimesOut_data()
    {
        QTest::addColumn<QByteArray>("noise");
        QTest::addColumn<int>("everyMs");
        QTest::newRow("a stray byte every 0.5 s") << QByteArray("~") << 500;
        QTest::newRow("lines that are no replies") << QByteArray("#0100:0000\r") << 50;
        QTest::newRow("one endless line") << QByteArray("~0123456789") << 100;
    }

    void aLineThatNeverFallsSilentStillTimesOut()
    {
        QFETCH(QByteArray, noise);
        QFETCH(int, everyMs);
        openPort();
        sim->setSilent(true);
        QSignalSpy timedOut(port.get(), &ComPort::portTimeroutOccure);
        QSignalSpy received(port.get(), &ComPort::receivedDataSignal);
        QVERIFY(timedOut.isValid() && received.isValid());
        int noiseSent = 0;
        QTimer noiseTimer;
        noiseTimer.setTimerType(Qt::PreciseTimer);
        connect(&noiseTimer, &QTimer::timeout, sim.get(), [&]() {
            ++noiseSent;
            sim->send(noise);
        });
        int noiseBeforeTheTimeOut = -1;
        connect(port.get(), &ComPort::portTimeroutOccure, this, [&] {
            if (noiseBeforeTheTimeOut < 0)
                noiseBeforeTheTimeOut = noiseSent;
        });
        QElapsedTimer clock;
        clock.start();
        port->putIntoQueue("J0100");
        port->putIntoQueue("J0200");
        noiseTimer.start(everyMs);
        QVERIFY(timedOut.wait(patienceMs));
        const qint64 waited = clock.elapsed();
        QVERIFY2(waited >= 3000 - stampSlackMs, qPrintable(QString::number(waited)));
        // Within five seconds, counted in the noise sent meanwhile rather than in milliseconds:
        // a busy machine sends less noise in the same time, never more.
        QVERIFY2(
            noiseBeforeTheTimeOut <= 5000 / everyMs,
            qPrintable(
                QStringLiteral("%1 times noise in %2 ms").arg(noiseBeforeTheTimeOut).arg(waited)));
        noiseTimer.stop();
        QCOMPARE(received.count(), 0);
        ComPortInspector inspector(port.get());
        QVERIFY(!inspector.busy());
        QVERIFY(!inspector.answerTimerActive());
        QVERIFY(inspector.queue().isEmpty());

        // The line behaves again: a request is answered (the first may still meet the last
        // noise on its way, and then ends in the bounded time-out).
        sim->setSilent(false);
        for (int attempt = 0; attempt < 2 && received.isEmpty(); ++attempt) {
            timedOut.clear();
            port->putIntoQueue("J0100");
            QTRY_VERIFY_WITH_TIMEOUT(!received.isEmpty() || !timedOut.isEmpty(), patienceMs);
        }
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.last().at(0).toByteArray(), QByteArray("K0100:1234\r"));
    }

    // Lines that the device sends unasked, closer together than the commands delay, do not
    // push back the write that waits out the delay.
    void unaskedLinesDoNotPushBackAScheduledWrite()
    {
        globalAppSettings.setComCommandsDelay(300);
        openPort();
        QSignalSpy received(port.get(), &ComPort::receivedDataSignal);
        QVERIFY(received.isValid());
        // From the first reply on, J0200 waits out the commands delay while the lines come.
        QTimer flood;
        connect(&flood, &QTimer::timeout, sim.get(),
                [&]() { sim->send(DeviceSimulator::valueReply("0300", 1)); });
        qint64 answeredAt = -1;
        connect(port.get(), &ComPort::receivedDataSignal, this, [&] {
            if (answeredAt >= 0)
                return;
            answeredAt = sim->elapsedMs();
            flood.start(50);
        });
        port->putIntoQueue("J0100");
        port->putIntoQueue("J0200");
        // Pushed back by each of them, it would not go out while they come.
        QVERIFY(waitForLines(2));
        flood.stop();
        const qint64 gap = stampOf(*sim, "J0200") - answeredAt;
        QVERIFY2(gap >= 300 - stampSlackMs, qPrintable(QString::number(gap)));
    }

    // What an emptied queue held is handed back: set commands by class (the operator's, then a
    // file's), each in the order it was asked for and with where it came from, then the read
    // requests; the link sends none of them.
    void anEmptiedQueueHandsBackWhatItHeld_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("clearQueue") << "clear";
        QTest::newRow("reply time-out") << "timeout";
        QTest::newRow("port closed") << "close";
    }

    void anEmptiedQueueHandsBackWhatItHeld()
    {
        QFETCH(QString, how);
        openPort();
        sim->setSilent(true);
        QSignalSpy timedOut(port.get(), &ComPort::portTimeroutOccure);
        QVERIFY(timedOut.isValid());
        port->putIntoQueue("J0100");
        QVERIFY(waitForLines(1));
        port->putIntoQueue("P0100 0001");
        port->putIntoQueue(
            QueuedCommand("P0300 0003", CommandSource::SettingsFile, QueuedCommand::wholeRegister));
        port->putIntoQueue("J0200");
        port->putIntoQueue("P0200 0002");
        QVERIFY(port->readRequestWaiting());
        if (how == "timeout")
            QVERIFY(timedOut.wait(patienceMs));
        else if (how == "close")
            port->setPortState(false);
        // What the link dropped itself comes back with the next clear.
        const QList<QueuedCommand> handedBack = port->clearQueue();
        QStringList texts;
        QList<CommandSource> sources;
        for (const QueuedCommand &command : handedBack) {
            texts << command.text;
            sources << command.source;
        }
        QCOMPARE(texts, (QStringList{"P0100 0001", "P0200 0002", "P0300 0003", "J0200"}));
        QCOMPARE(sources.at(1), CommandSource::Operator);
        QCOMPARE(sources.at(2), CommandSource::SettingsFile);
        QVERIFY(port->clearQueue().isEmpty());
        QVERIFY(!port->readRequestWaiting());
        QCOMPARE(sim->receivedTexts(), QList<QByteArray>{"J0100"});
    }

    // A port that cannot be opened is reported once, by a message that names the port as the
    // settings give it and says what is wrong; the system's bare text does not follow it.
    void aFailedOpenIsReportedOnceNamingThePort_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("what");
        QTest::newRow("missing") << "missing"
                                 << "does not exist (No such file or directory)";
        QTest::newRow("in use") << "in use"
                                << "or it is in use (Permission error while locking the device)";
        QTest::newRow("loop of links") << "loop"
                                       << "(Too many levels of symbolic links)";
        QTest::newRow("a folder") << "folder"
                                  << "cannot be used as a port (Is a directory)";
        QTest::newRow("a plain file")
            << "plain file"
            << "does not support this setting (Inappropriate ioctl for device)";
    }

    void aFailedOpenIsReportedOnceNamingThePort()
    {
        QFETCH(QString, kind);
        QFETCH(QString, what);
        QTemporaryDir dir;
        QString name = dir.filePath("no-such-tty");
        std::unique_ptr<ComPort> holder;
        if (kind == "in use") {
            holder = std::make_unique<ComPort>(&globalAppSettings);
            holder->setPortState(true);
            QVERIFY(holder->isOpen());
            name = sim->slavePath();
        } else if (kind == "loop") {
            name = dir.filePath("a");
            QVERIFY(QFile::link(dir.filePath("b"), name));
            QVERIFY(QFile::link(name, dir.filePath("b")));
        } else if (kind == "folder") {
            name = dir.path();
        } else if (kind == "plain file") {
            name = dir.filePath("plain");
            QFile plain(name);
            QVERIFY(plain.open(QIODevice::WriteOnly));
        }
        globalAppSettings.setComPort(name);
        QSignalSpy error(port.get(), &ComPort::errorOccuredSignal);
        QVERIFY(error.isValid());
        port->setPortState(true);
        QVERIFY(!port->isOpen());
        QCOMPARE(error.count(), 1);
        const QString text = error.at(0).at(0).toString();
        const QString shown = name.startsWith("/dev/") ? name.mid(5) : name;
        QVERIFY2(text.contains(shown) && text.endsWith(what), qPrintable(text));
        // Words, not the serial library's numbers.
        QVERIFY2(!text.contains(QRegularExpression("error \\d")), qPrintable(text));
    }

    // Two names of one device, one of them a link (as /dev/serial/by-id/... names a USB
    // adapter): whichever name opens it first, the other is refused while it is open, also for
    // root, whom the kernel's exclusive mode does not stop; and a link named as the port is
    // followed again at the next open. The link may be named by its path, from the working
    // folder ("./", "../"), or as the serial library takes a name without a folder ("ttyUSB0"):
    // below /dev.
    void aDeviceHasOneLockWhateverNameLeadsToIt_data()
    {
        QTest::addColumn<bool>("linkFirst");
        QTest::addColumn<bool>("linkToLink");
        QTest::addColumn<QString>("named");
        QTest::newRow("device, then a link to it") << false << false << "path";
        QTest::newRow("link, then the device") << true << false << "path";
        QTest::newRow("device, then a link to a link to it") << false << true << "path";
        QTest::newRow("link named from the working folder, then the device")
            << true << false << "./";
        QTest::newRow("device, then a link named from the folder above") << false << false << "../";
        QTest::newRow("link named without /dev, then the device") << true << false << "/dev";
        QTest::newRow("device, then a link named without /dev") << false << false << "/dev";
    }

    void aDeviceHasOneLockWhateverNameLeadsToIt()
    {
        QFETCH(bool, linkFirst);
        QFETCH(bool, linkToLink);
        QFETCH(QString, named);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkdir("below"));
        // Where the link lies, and the name it is given as the port.
        QString link = dir.filePath("devsim.tty");
        QString linkName = link;
        const QString previousFolder = QDir::currentPath();
        auto backInFolder = qScopeGuard([&] { QDir::setCurrent(previousFolder); });
        std::unique_ptr<QTemporaryDir> underDev;
        if (named == "./") {
            QVERIFY(QDir::setCurrent(dir.path()));
            linkName = "./devsim.tty";
        } else if (named == "../") {
            QVERIFY(QDir::setCurrent(dir.filePath("below")));
            linkName = "../devsim.tty";
        } else if (named == "/dev") {
            // /dev/shm is the one folder below /dev that anyone may write.
            underDev = std::make_unique<QTemporaryDir>("/dev/shm/drivant-test-XXXXXX");
            if (!underDev->isValid())
                QSKIP("no /dev/shm to put a link in");
            link = underDev->filePath("devsim.tty");
            linkName = link.mid(QStringLiteral("/dev/").size());
        }
        QVERIFY(QFile::link(sim->slavePath(), linkToLink ? dir.filePath("inner.tty") : link));
        if (linkToLink)
            QVERIFY(QFile::link(dir.filePath("inner.tty"), link));
        const QString first = linkFirst ? linkName : sim->slavePath();
        const QString second = linkFirst ? sim->slavePath() : linkName;

        globalAppSettings.setComPort(first);
        openPort();
        ComPort other(&globalAppSettings);
        QSignalSpy otherError(&other, &ComPort::errorOccuredSignal);
        QVERIFY(otherError.isValid());
        globalAppSettings.setComPort(second);
        other.setPortState(true);
        QVERIFY(!other.isOpen());
        QCOMPARE(otherError.count(), 1);
        const QString text = otherError.at(0).at(0).toString();
        // Named as the settings give it.
        const QString shown = second.startsWith("/dev/") ? second.mid(5) : second;
        QVERIFY2(text.contains("to open " + shown + ",") && text.contains("in use"),
                 qPrintable(text));

        // The first still has the line to itself.
        QSignalSpy received(port.get(), &ComPort::receivedDataSignal);
        port->putIntoQueue("J0100");
        QVERIFY(received.wait(patienceMs));
        QCOMPARE(received.at(0).at(0).toByteArray(), QByteArray("K0100:1234\r"));

        // Let go, the device opens under the other name.
        port->setPortState(false);
        other.setPortState(true);
        QVERIFY(other.isOpen());
        other.setPortState(false);

        // The device unplugged and back under a new path: the link follows it, and the link
        // named as the port opens the new device.
        sim->hangUp();
        QVERIFY(sim->comeBack());
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(sim->slavePath(), link));
        globalAppSettings.setComPort(linkName);
        port->setPortState(true);
        QVERIFY(port->isOpen());
        received.clear();
        port->putIntoQueue("J0100");
        QVERIFY(received.wait(patienceMs));
        // Opened under the device, so the new device's own name is refused meanwhile.
        globalAppSettings.setComPort(sim->slavePath());
        other.setPortState(true);
        QVERIFY(!other.isOpen());
    }

    // A line whose far end holds it: the port never reports the command written. Within the
    // reply time-out this is a port error, named with the port and the command, and the port is
    // closed; it is not a device that did not answer, nor a link that waits for good.
    void aWriteThatIsNeverTakenIsAPortError_data()
    {
        QTest::addColumn<QString>("command");
        // How the message names it: a long line typed in the console by its start.
        QTest::addColumn<QString>("named");
        QTest::newRow("read request") << "J0100"
                                      << "J0100";
        QTest::newRow("set command") << "P0100 0001"
                                     << "P0100 0001";
        QTest::newRow("stop command") << "P0700 0010"
                                      << "P0700 0010";
        const QString forty = "P0100 " + QString(34, 'A');
        QTest::newRow("40 characters") << forty << forty;
        QTest::newRow("41 characters") << forty + "B" << forty + "...";
        QTest::newRow("a long console line") << "P0100 " + QString(34, 'C') + QString(500, 'D')
                                             << "P0100 " + QString(34, 'C') + "...";
    }

    void aWriteThatIsNeverTakenIsAPortError()
    {
        QFETCH(QString, command);
        QFETCH(QString, named);
        HeldLine line;
        QVERIFY(!line.slavePath().isEmpty());
        globalAppSettings.setComPort(line.slavePath());
        openPort();
        QVERIFY(line.hold());
        QSignalSpy error(port.get(), &ComPort::errorOccuredSignal);
        QSignalSpy timeout(port.get(), &ComPort::portTimeroutOccure);
        QSignalSpy state(port.get(), &ComPort::portNewState);
        QSignalSpy echo(port.get(), &ComPort::writeToConsoleSignal);
        QVERIFY(error.isValid() && timeout.isValid() && state.isValid() && echo.isValid());
        // The listener finds the port still open, as with any port error, and can take back what
        // did not get out.
        QStringList handedBack;
        connect(port.get(), &ComPort::errorOccuredSignal, this, [&] {
            QVERIFY(port->isOpen());
            for (const QueuedCommand &taken : port->clearQueue())
                handedBack << taken.text;
        });
        QElapsedTimer clock;
        clock.start();
        port->putIntoQueue(command);
        port->putIntoQueue("J0200");
        QVERIFY(error.wait(patienceMs));
        QVERIFY(clock.elapsed() >= 1000 - stampSlackMs);
        QCOMPARE(error.count(), 1);
        const QString text = error.at(0).at(0).toString();
        QCOMPARE(text, "cannot write to " + line.slavePath().mid(5) + ": the port did not take "
                           + named + " within 1000 ms (the line is held or the port stalled)");
        QCOMPARE(timeout.count(), 0);
        QCOMPARE(echo.count(), 0);
        QVERIFY(!port->isOpen());
        QVERIFY(!state.isEmpty());
        QCOMPARE(state.last().at(0).toBool(), false);
        QStringList expected;
        if (command.startsWith('P'))
            expected << command;
        expected << "J0200";
        QCOMPARE(handedBack, expected);
    }

    // The event loop itself held up past the bound (a long panel build) while the line was free:
    // the port's report comes late, and that is no stalled line.
    void aHeldUpEventLoopIsNoStalledLine()
    {
        openPort();
        QSignalSpy error(port.get(), &ComPort::errorOccuredSignal);
        QSignalSpy received(port.get(), &ComPort::receivedDataSignal);
        QVERIFY(error.isValid() && received.isValid());
        port->putIntoQueue("J0100");
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 1500) {
        }
        QVERIFY(received.wait(patienceMs));
        QCOMPARE(error.count(), 0);
        QVERIFY(port->isOpen());
    }

    void withoutSettingsNothingOpens()
    {
        QTest::ignoreMessage(QtDebugMsg, "ComPort appSettings pointer is NULL");
        ComPort bare(nullptr);
        QSignalSpy state(&bare, &ComPort::portNewState);
        QSignalSpy error(&bare, &ComPort::errorOccuredSignal);
        QVERIFY(state.isValid() && error.isValid());
        const QRegularExpression noSettings("^ComPort: no settings");

        QTest::ignoreMessage(QtWarningMsg, noSettings);
        bare.setPortState(true);
        QCOMPARE(error.count(), 1);
        QCOMPARE(state.count(), 1);
        QCOMPARE(state.at(0).at(0).toBool(), false);
        QVERIFY(!bare.isOpen());

        QTest::ignoreMessage(QtWarningMsg, noSettings);
        QTest::ignoreMessage(QtWarningMsg, noSettings);
        bare.changeBaudRate(9600);
        bare.setStopBits(2);
        QCOMPARE(globalAppSettings.comBaudrate(), 115200u);
        QCOMPARE(globalAppSettings.comStopBits(), 1);
        bare.putIntoQueue("J0100");
        bare.clearQueue();
        bare.setPortState(false);
        QCOMPARE(state.count(), 2);
        QCOMPARE(state.at(1).at(0).toBool(), false);
        QCOMPARE(error.count(), 1);
    }
};

QTEST_MAIN(tst_ComPort)
#include "tst_comport.moc"

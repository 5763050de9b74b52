#include "devicedialoguetools.h"

using namespace Harness;
using namespace DeviceDialogue;

// Set commands that were waiting in the link's queue when an 'E' reply, a missing reply or a
// closing port emptied it: a stop command reaches the device once it has named its model
// again, and is never sent to another model; every command that is not sent is named.
class tst_DroppedCommands : public QObject, public Session
{
    Q_OBJECT

    // Arms the simulator so that the next read request of a register is hit by the fault, and
    // runs the operator's action while that request is out (the device has it, its answer is
    // being made). The action queues behind the request.
    void onNextPoll(const std::function<void()> &fault, const std::function<void()> &action)
    {
        auto armed = std::make_shared<bool>(true);
        connect(bench.sim.get(), &DeviceSimulator::lineReceived, &context,
                [this, armed, fault, action](const QByteArray &line) {
                    if (!*armed || !line.startsWith('J') || line == "J0702")
                        return;
                    *armed = false;
                    fault();
                    action();
                });
    }

    QObject context;

private slots:
    void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }

    void init()
    {
        initSession();
        // The laser runs.
        bench.sim->setRegister(DeviceSimulator::laserStateCode, DeviceSimulator::runningBit);
    }

    void cleanup()
    {
        if (bench.sim)
            QObject::disconnect(bench.sim.get(), nullptr, &context, nullptr);
        cleanupSession();
    }

    void commandWaitingWhenTheQueueIsEmptied_data()
    {
        QTest::addColumn<QString>("fault");   // on the request that is out: E or T (no reply)
        QTest::addColumn<QString>("command"); // "laser" clicks the laser button; else typed
        QTest::addColumn<QString>("answer");  // the identification: same model, other, none
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("report"); // the red line naming it when it is not sent

        QTest::newRow("stop, 'E' reply, same model") << "E"
                                                     << "laser"
                                                     << "same" << true << QString();
        QTest::newRow("stop, time-out, same model") << "T"
                                                    << "laser"
                                                    << "same" << true << QString();
        QTest::newRow("stop typed, 'E' reply, same model") << "E"
                                                           << "p0a1a 0060"
                                                           << "same" << true << QString();
        QTest::newRow("stop, 'E' reply, another model")
            << "E"
            << "laser"
            << "other" << false << "Not sent: P0700 0010 (the device named another model)";
        QTest::newRow("stop, 'E' reply, no answer")
            << "E"
            << "laser"
            << "none" << false
            << "Not sent: P0700 0010 (the device did not answer its identification)";
        QTest::newRow("stop, time-out, no answer")
            << "T"
            << "laser"
            << "none" << false
            << "Not sent: P0700 0010 (the device did not answer its identification)";
        QTest::newRow("other set command, 'E' reply")
            << "E"
            << "P0200 0077"
            << "same" << false << "Not sent: P0200 0077 (the device is being identified)";
        QTest::newRow("other set command, time-out")
            << "T"
            << "P0200 0077"
            << "same" << false << "Not sent: P0200 0077 (the device is being identified)";
    }

    void commandWaitingWhenTheQueueIsEmptied()
    {
        QFETCH(QString, fault);
        QFETCH(QString, command);
        QFETCH(QString, answer);
        QFETCH(bool, sent);
        QFETCH(QString, report);
        start();
        QVERIFY(bench.connectAndLoad());
        QPushButton *laser = bench.button(QStringLiteral("laserButton"));
        QVERIFY(waitUntil([&]() { return panelEnabled() && laser->isChecked(); }));
        const QByteArray wire
            = command == "laser" ? QByteArray("P0700 0010") : command.toUpper().toLatin1();

        int identifications = 0;
        connect(bench.sim.get(), &DeviceSimulator::lineReceived, &context,
                [&](const QByteArray &line) {
                    if (line != "J0702" || ++identifications > 1)
                        return;
                    if (answer == "other")
                        bench.sim->setModelId(sampleTecControllerId);
                    else if (answer == "none")
                        bench.sim->leaveNextRequestUnanswered(QStringLiteral("0702"));
                });
        onNextPoll(
            [&]() {
                if (fault == "E")
                    bench.sim->errorOnNextRead(1);
                else
                    bench.sim->leaveNextRequestUnanswered();
            },
            [&]() {
                if (command == "laser")
                    QTest::mouseClick(laser, Qt::LeftButton);
                else
                    bench.sendFromConsole(command);
            });
        const int before = bench.received().size();
        // The identification that follows the fault is answered (or not), then polling goes on.
        const int settled = answer == "none" ? 3 : 2;
        QVERIFY(waitUntil([&]() { return readsAfterIdentification(settled).size() >= 5; }, 15000));
        const QList<QByteArray> after = bench.received().mid(before);
        QCOMPARE(after.contains(wire), sent);
        if (sent) {
            // Written first once the model is confirmed: the first line after its answer.
            const int answered = after.lastIndexOf("J0702");
            QCOMPARE(after.value(answered + 1), wire);
            QVERIFY(console.count(QStringLiteral("Not sent")) == 0);
            if (command == "laser") {
                QTRY_VERIFY(!laser->isChecked());
                QVERIFY(!(bench.sim->registerValue("0700") & DeviceSimulator::runningBit));
            }
        } else {
            QVERIFY2(console.count(report) == 1, qPrintable(report));
            QCOMPARE(console.find(report).color, red());
        }
    }

    // Closing the port ends every kept command: each is named, none goes out later.
    void aStopCommandKeptWhenThePortClosesIsNamed()
    {
        start();
        QVERIFY(bench.connectAndLoad());
        QPushButton *laser = bench.button(QStringLiteral("laserButton"));
        QVERIFY(waitUntil([&]() { return panelEnabled() && laser->isChecked(); }));
        // The operator disconnects while the identification after the 'E' reply is out (and
        // confirms it: the laser still runs).
        connect(bench.sim.get(), &DeviceSimulator::lineReceived, &context,
                [&](const QByteArray &line) {
                    if (line != "J0702")
                        return;
                    bench.sim->setSilent(true);
                    answerNextDialog(QStringLiteral("OK"));
                    QTimer::singleShot(0, &context, [&]() { bench.clickConnect(); });
                });
        onNextPoll([&]() { bench.sim->errorOnNextRead(1); },
                   [&]() { QTest::mouseClick(laser, Qt::LeftButton); });
        const QString report = QStringLiteral("Not sent: P0700 0010 (the port is closed)");
        QVERIFY(waitForConsoleCount(report, 1, 10000));
        QCOMPARE(console.find(report).color, red());
        QTRY_COMPARE(bench.button(QStringLiteral("comPortConnectButton"))->text(),
                     QStringLiteral("Disconnected"));
        QVERIFY(!bench.received().contains("P0700 0010"));
    }

    // Switching autosend off with the console button empties the queue; a stop command in it
    // still goes out (the device is the one the panel is made for), any other is named.
    void autosendSwitchedOffKeepsStopCommands()
    {
        globalAppSettings.setComCommandsDelay(300);
        start();
        QVERIFY(bench.connectAndLoad());
        QPushButton *laser = bench.button(QStringLiteral("laserButton"));
        QVERIFY(waitUntil([&]() { return panelEnabled() && laser->isChecked(); }, 10000));
        QPushButton *autosend = bench.button(QStringLiteral("consoleStartStopButton"));
        onNextPoll([]() {},
                   [&]() {
                       bench.sendFromConsole(QStringLiteral("P0200 0077"));
                       QTest::mouseClick(laser, Qt::LeftButton);
                       QTest::mouseClick(autosend, Qt::LeftButton);
                   });
        QVERIFY(bench.waitForReceived("P0700 0010", 5000));
        QVERIFY(
            waitForConsoleCount(QStringLiteral("Not sent: P0200 0077 (the queue was emptied)"), 1));
        QCOMPARE(autosend->text(), QStringLiteral("Start autosend"));
        QVERIFY(!bench.received().contains("P0200 0077"));
    }
};

QTEST_MAIN(tst_DroppedCommands)
#include "tst_droppedcommands.moc"

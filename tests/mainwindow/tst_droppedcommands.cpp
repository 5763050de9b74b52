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

    // The device names another model in a reply that ends no identification: an answer to a
    // poll of 0702 (a description that shows it) or a line in front of a poll's reply. The set
    // commands that were queued for the loaded model are named and go to no other model, a
    // described one (which is loaded) or one without a description.
    void setCommandsQueuedWhenAPollNamesAnotherModel_data()
    {
        QTest::addColumn<bool>("polled");   // the description polls 0702; else the line is unasked
        QTest::addColumn<quint16>("model"); // what the device names
        QTest::addColumn<QString>("after"); // the console line that ends the road

        QTest::newRow("poll of 0702, described model")
            << true << sampleTecControllerId << loadedText;
        QTest::newRow("unasked answer, described model")
            << false << sampleTecControllerId << loadedText;
        QTest::newRow("poll of 0702, model without a description")
            << true << listedButUndescribedId
            << QStringLiteral("Unknown device connected, update to latest version");
    }

    void setCommandsQueuedWhenAPollNamesAnotherModel()
    {
        QFETCH(bool, polled);
        QFETCH(quint16, model);
        QFETCH(QString, after);
        if (polled) {
            QByteArray xml = readFile(sampleConfigPath());
            xml.replace("<Command code=\"0700\"/>",
                        "<Command code=\"0700\"/><Command code=\"0702\"/>");
            QVERIFY(installConfig(xml));
        }
        start();
        QVERIFY(bench.connectAndLoad());
        QPushButton *laser = bench.button(QStringLiteral("laserButton"));
        QVERIFY(waitUntil([&]() { return panelEnabled() && laser->isChecked(); }, 10000));

        // What each set command reached: the model the device was when it got it.
        QList<QPair<QByteArray, quint16>> sets;
        bool clicked = false;
        connect(bench.sim.get(), &DeviceSimulator::lineReceived, &context,
                [&](const QByteArray &line) {
                    if (line.startsWith('P'))
                        sets << qMakePair(line, bench.sim->modelId());
                    const bool trigger = polled ? line == "J0702" : line.startsWith('J');
                    if (clicked || !trigger)
                        return;
                    clicked = true;
                    bench.sim->setModelId(model);
                    if (!polled)
                        bench.sim->prefixNextReply(
                            QByteArray("K0702:")
                            + QByteArray::number(model, 16).rightJustified(4, '0') + '\r');
                    bench.sendFromConsole(QStringLiteral("P0200 0077"));
                    QTest::mouseClick(laser, Qt::LeftButton);
                });
        QVERIFY(waitUntil([&]() { return clicked; }, 15000));
        QVERIFY(bench.waitForConsole(after, 15000));
        for (const QString &command :
             {QStringLiteral("P0700 0010"), QStringLiteral("P0200 0077")}) {
            const QString report
                = QStringLiteral("Not sent: %1 (the device named another model)").arg(command);
            QVERIFY2(waitForConsoleCount(report, 1), qPrintable(report));
            QCOMPARE(console.find(report).color, red());
        }
        // The other model's panel is polled (set commands made for it could go out now).
        const int mark = reads().size();
        if (model == sampleTecControllerId)
            QVERIFY(waitUntil([&]() { return reads().size() >= mark + 5; }, 10000));
        for (const auto &set : qAsConst(sets))
            QVERIFY2(set.second != model, set.first.constData());
    }

    // A device that cannot tell its model: the operator picked one, then an 'E' reply asks
    // for the model again and the operator cancels the picker. A stop command kept from before
    // is named, and one asked for later (with autosend switched on again) is named at once:
    // nothing waits for a model that nothing will name.
    void stopCommandsWhenThePickerIsCancelled()
    {
        MainWindow *window = startWithThePickedModel();
        QVERIFY(console.count(loadedText) == 1);
        QPushButton *laser = bench.button(QStringLiteral("laserButton"));
        QVERIFY(waitUntil([&]() { return panelEnabled() && laser->isChecked(); }, 10000));

        onNextPoll([&]() { bench.sim->errorOnNextRead(1); },
                   [&]() { QTest::mouseClick(laser, Qt::LeftButton); });
        QVERIFY(waitForConsoleCount(
            QStringLiteral("P0700 0010 waits until the device has named its model again"), 1,
            10000));
        QTRY_VERIFY_WITH_TIMEOUT(picker(window)->isVisible(), 10000);
        pickerButton(window, QDialogButtonBox::Cancel)->click();
        const QString report = QStringLiteral("Not sent: P0700 0010 (no model was picked)");
        QVERIFY(waitForConsoleCount(report, 1));
        QCOMPARE(console.find(report).color, red());

        QPushButton *autosend = bench.button(QStringLiteral("consoleStartStopButton"));
        QCOMPARE(autosend->text(), QStringLiteral("Start autosend"));
        // The button stays checked when the identification switches autosend off, so the
        // first click unchecks it (autosend off) and the second switches autosend on.
        QVERIFY(autosend->isChecked());
        QTest::mouseClick(autosend, Qt::LeftButton);
        QTest::mouseClick(autosend, Qt::LeftButton);
        QCOMPARE(autosend->text(), QStringLiteral("Stop autosend"));
        // The laser state is read again: the button shows the laser running.
        QVERIFY(waitUntil([&]() { return laser->isChecked(); }, 10000));
        QTest::mouseClick(laser, Qt::LeftButton);
        QVERIFY(waitForConsoleCount(report, 2));
        QVERIFY(!bench.received().contains("P0700 0010"));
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

    // The line goes away while a stop command is being written (handed to the port, not yet
    // reported written): it may not have reached the device, and is named.
    void aStopCommandBeingWrittenWhenTheLineGoesIsNamed()
    {
        start();
        QVERIFY(bench.connectAndLoad());
        QPushButton *laser = bench.button(QStringLiteral("laserButton"));
        QVERIFY(waitUntil([&]() { return panelEnabled() && laser->isChecked(); }));
        bench.stopAutosend();
        QVERIFY(waitUntilIdle());
        // The link is free: the click writes at once, and the line goes in the same turn.
        QTest::mouseClick(laser, Qt::LeftButton);
        bench.sim->hangUp();
        const QString report = QStringLiteral("Not sent: P0700 0010 (the port is closed)");
        QVERIFY(waitForConsoleCount(report, 1, 10000));
        QCOMPARE(console.find(report).color, red());
        QCOMPARE(console.count(report), 1);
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

#include "devicedialoguetools.h"

#include "tests/support/linkinspector.h"

using namespace Harness;
using namespace DeviceDialogue;

// Set commands that were waiting in the link's queue when an 'E' reply, a missing reply or a
// closing port emptied it, or asked for while the device was being identified: a stop command
// reaches the device when the identification ends, however it ends, and never after the device
// named another model; every command that is not sent is named with what happened.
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

    // Connects and loads the panel; returns the laser button once it shows the laser running.
    QPushButton *connectWithTheLaserRunning()
    {
        start();
        QPushButton *laser = bench.button(QStringLiteral("laserButton"));
        if (!bench.connectAndLoad(20000)
            || !waitUntil([&]() { return panelEnabled() && laser->isChecked(); }, 20000))
            return nullptr;
        return laser;
    }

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
        QTest::newRow("stop, time-out, another model")
            << "T"
            << "laser"
            << "other" << false << "Not sent: P0700 0010 (the device named another model)";
        // The identification gets no answer either: the device has named no other model, so
        // the stop command goes out when that identification ends, ahead of the next one.
        QTest::newRow("stop, 'E' reply, no answer") << "E"
                                                    << "laser"
                                                    << "none" << true << QString();
        QTest::newRow("stop, time-out, no answer") << "T"
                                                   << "laser"
                                                   << "none" << true << QString();
        QTest::newRow("stop typed, time-out, no answer") << "T"
                                                         << "P0700 0010"
                                                         << "none" << true << QString();
        // After an 'E' reply the device has answered all along: a set command made for the
        // panel waits for the identification too, and goes to the same model only.
        QTest::newRow("other set command, 'E' reply, same model") << "E"
                                                                  << "P0200 0077"
                                                                  << "same" << true << QString();
        QTest::newRow("other set command, 'E' reply, another model")
            << "E"
            << "P0200 0077"
            << "other" << false << "Not sent: P0200 0077 (the device named another model)";
        QTest::newRow("other set command, 'E' reply, no answer")
            << "E"
            << "P0200 0077"
            << "none" << false << "Not sent: P0200 0077 (the device did not answer)";
        QTest::newRow("other set command, time-out")
            << "T"
            << "P0200 0077"
            << "same" << false << "Not sent: P0200 0077 (the device did not answer)";
    }

    void commandWaitingWhenTheQueueIsEmptied()
    {
        QFETCH(QString, fault);
        QFETCH(QString, command);
        QFETCH(QString, answer);
        QFETCH(bool, sent);
        QFETCH(QString, report);
        QPushButton *laser = connectWithTheLaserRunning();
        QVERIFY(laser);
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
            // Written first once the identification that followed the fault has ended: right
            // after the answer, or, with none, ahead of the next identification request; a set
            // command other than a stop command in its turn among the commands kept with it
            // (the check-box restore's), a read request going between two of them.
            const int identification = after.indexOf("J0702");
            if (stopCommands().contains(QString::fromLatin1(wire)))
                QCOMPARE(after.value(identification + 1), wire);
            else
                QVERIFY(after.indexOf(wire) > identification
                        && after.indexOf(wire) <= identification + 3);
            QCOMPARE(after.count(wire), 1);
            QCOMPARE(console.count(QStringLiteral("Not sent: ") + QString::fromLatin1(wire)), 0);
            if (command == "laser") {
                QTRY_VERIFY_WITH_TIMEOUT(!laser->isChecked(), 20000);
                QVERIFY(!(bench.sim->registerValue("0700") & DeviceSimulator::runningBit));
            }
            if (command == "P0200 0077")
                QCOMPARE(bench.sim->registerValue(QStringLiteral("0200")), quint16(0x77));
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
        QPushButton *laser = connectWithTheLaserRunning();
        QVERIFY(laser);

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

    // The model stands, picked by the operator for a device that cannot tell its own, or named by
    // the device itself; then an 'E' reply asks for the model again and the device answers that
    // it cannot tell. It has answered all along and named no other model, so the model stays:
    // no picker, the stop command kept goes out with the answer, and the panel works as before,
    // other set commands included.
    void aModelStandsAfterAnErrorReply_data()
    {
        QTest::addColumn<bool>("picked");
        QTest::newRow("picked by the operator") << true;
        QTest::newRow("named by the device") << false;
    }

    void aModelStandsAfterAnErrorReply()
    {
        QFETCH(bool, picked);
        MainWindow *window = nullptr;
        if (picked) {
            window = startWithThePickedModel();
        } else {
            window = start();
            QVERIFY(bench.connectAndLoad());
        }
        QVERIFY(console.count(loadedText) == 1);
        QPushButton *laser = bench.button(QStringLiteral("laserButton"));
        QVERIFY(waitUntil([&]() { return panelEnabled() && laser->isChecked(); }, 10000));

        onNextPoll(
            [&]() {
                bench.sim->errorOnNextRead(1);
                bench.sim->setModelId(0x0115);
            },
            [&]() { QTest::mouseClick(laser, Qt::LeftButton); });
        QVERIFY(bench.waitForReceived("P0700 0010", 10000));
        QVERIFY(!(bench.sim->registerValue("0700") & DeviceSimulator::runningBit));
        QTRY_VERIFY_WITH_TIMEOUT(!laser->isChecked(), 20000);
        QVERIFY(!picker(window)->isVisible());
        QVERIFY(panelEnabled());
        QCOMPARE(console.count(QStringLiteral("Please, select deivce model.")), picked ? 1 : 0);
        QCOMPARE(console.count(loadedText), 1);

        bench.sendFromConsole(QStringLiteral("P0200 0077"));
        QVERIFY(bench.waitForReceived("P0200 0077"));
        QCOMPARE(console.count(QStringLiteral("Not sent: P0200")), 0);
        QCOMPARE(console.count(QStringLiteral("Not sent: P0700 0010")), 0);
    }

    // A stop command typed while the device is first identified waits for its answer. A line
    // the device sends unasked takes the place of that answer, which ends the request: the stop
    // command is queued, ahead of the request asked again. The late answer then names the
    // model; nothing was loaded, so the stop command was made for no other model and goes out.
    void aStopCommandTypedBeforeTheFirstAnswerGoesOut()
    {
        // The stop command still waits in the queue when the late answer comes.
        globalAppSettings.setComCommandsDelay(500);
        bench.sim->setReplyDelay(50);
        start();
        bool sent = false;
        connect(bench.sim.get(), &DeviceSimulator::lineReceived, &context,
                [&](const QByteArray &line) {
                    if (sent || line != "J0702")
                        return;
                    sent = true;
                    bench.sim->send(DeviceSimulator::valueReply(QStringLiteral("0800"), 1));
                });
        bench.clickConnect();
        bench.sendFromConsole(QStringLiteral("P0700 0060"));
        QVERIFY(bench.waitForConsole(loadedText));
        QVERIFY(bench.waitForReceived("P0700 0060"));
        QCOMPARE(console.count(QStringLiteral("Not sent: P0700 0060")), 0);
    }

    // The port is closed and opened again, the panel of the model before left in place and
    // disabled. A line the device sends unasked takes the identification answer's place, which
    // puts the stop command typed meanwhile in the queue, ahead of the request asked again; the
    // answer then comes. The stop command was made for the model the panel shows: it goes out
    // when the device names that model, and is named as not sent when it names another one, here
    // one that is listed but not described.
    void aStopCommandTypedAfterReopeningIsForThePanelShown_data()
    {
        QTest::addColumn<quint16>("model");
        QTest::addColumn<QString>("after"); // the console line that ends the road
        QTest::addColumn<bool>("sent");
        QTest::newRow("the same model") << sampleLaserDriverId << loadedText << true;
        QTest::newRow("another model, not described")
            << listedButUndescribedId
            << QStringLiteral("Unknown device connected, update to latest version") << false;
    }

    void aStopCommandTypedAfterReopeningIsForThePanelShown()
    {
        QFETCH(quint16, model);
        QFETCH(QString, after);
        QFETCH(bool, sent);
        globalAppSettings.setComCommandsDelay(500);
        QVERIFY(connectWithTheLaserRunning());
        // The laser runs: closing the port asks first.
        answerNextDialog(QStringLiteral("OK"));
        bench.clickConnect();
        QTRY_COMPARE_WITH_TIMEOUT(bench.button(QStringLiteral("comPortConnectButton"))->text(),
                                  QStringLiteral("Disconnected"), 20000);
        bench.sim->setModelId(model);
        bench.sim->setReplyDelay(50);
        bool unasked = false;
        connect(bench.sim.get(), &DeviceSimulator::lineReceived, &context,
                [&](const QByteArray &line) {
                    if (unasked || line != "J0702")
                        return;
                    unasked = true;
                    bench.sim->send(DeviceSimulator::valueReply(QStringLiteral("0800"), 1));
                });
        const int mark = bench.received().size();
        bench.clickConnect();
        bench.sendFromConsole(QStringLiteral("P0A1A 0010"));
        QVERIFY(bench.waitForConsole(after));
        const QString report
            = QStringLiteral("Not sent: P0A1A 0010 (the device named another model)");
        if (sent) {
            QVERIFY(bench.waitForReceived("P0A1A 0010"));
            QCOMPARE(console.count(QStringLiteral("Not sent: P0A1A 0010")), 0);
        } else {
            QVERIFY2(waitForConsoleCount(report, 1), qPrintable(report));
            QCOMPARE(console.find(report).color, red());
            letTimePass(60);
            QVERIFY(!bench.received().mid(mark).contains("P0A1A 0010"));
        }
    }

    // One rule, whichever way the identification began: a stop command typed while a panel is
    // shown is made for that panel's model. It reaches the device when the device names that
    // model again, and is named as not sent, never written, when the device names another one:
    // after an 'E' reply, a missing reply, the port closed and opened again (the panel left in
    // place), and the far end hanging up and the operator connecting again to the new line. With
    // no panel shown (the first connection) it goes to whatever device answers.
    void aStopCommandIsForThePanelShownWhateverBeganTheIdentification_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<quint16>("model"); // what the device names in the identification
        QTest::addColumn<bool>("sent");

        for (const char *road : {"error reply", "no reply", "port reopened", "hang-up"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, same model").arg(road)))
                << QString::fromLatin1(road) << sampleLaserDriverId << true;
            QTest::newRow(qPrintable(QStringLiteral("%1, another model").arg(road)))
                << QString::fromLatin1(road) << sampleTecControllerId << false;
        }
        QTest::newRow("no panel shown") << "first connection" << sampleTecControllerId << true;
    }

    void aStopCommandIsForThePanelShownWhateverBeganTheIdentification()
    {
        QFETCH(QString, road);
        QFETCH(quint16, model);
        QFETCH(bool, sent);
        const QString stop = QStringLiteral("P0700 0010");
        // What the device was when the stop command reached it.
        QList<quint16> reached;
        auto watch = [&]() {
            connect(bench.sim.get(), &DeviceSimulator::lineReceived, &context,
                    [&](const QByteArray &line) {
                        if (line == stop.toLatin1())
                            reached << bench.sim->modelId();
                    });
        };
        if (road == "first connection") {
            bench.sim->setModelId(model);
            start();
            watch();
            bench.clickConnect();
            // The identification request is on its way.
            bench.sendFromConsole(stop);
        } else {
            QVERIFY(connectWithTheLaserRunning());
            watch();
            if (road == "error reply" || road == "no reply") {
                onNextPoll(
                    [&]() {
                        if (road == "error reply")
                            bench.sim->errorOnNextRead(1);
                        else
                            bench.sim->leaveNextRequestUnanswered();
                        bench.sim->setModelId(model);
                    },
                    [&]() { bench.sendFromConsole(stop); });
            } else {
                if (road == "port reopened") {
                    // The laser runs: closing the port asks first.
                    answerNextDialog(QStringLiteral("OK"));
                    bench.clickConnect();
                } else {
                    bench.sim->hangUp();
                }
                QTRY_COMPARE_WITH_TIMEOUT(
                    bench.button(QStringLiteral("comPortConnectButton"))->text(),
                    QStringLiteral("Disconnected"), 20000);
                // The panel of the model before stays on show.
                QCOMPARE(bench.child<QLabel>(QStringLiteral("devNameLabel"))->text(),
                         QStringLiteral("TLD-1500"));
                if (road == "hang-up") {
                    QVERIFY(bench.sim->comeBack());
                    globalAppSettings.setComPort(bench.sim->slavePath());
                }
                bench.sim->setModelId(model);
                bench.clickConnect();
                // The identification request is on its way.
                bench.sendFromConsole(stop);
            }
        }
        const QString report
            = QStringLiteral("Not sent: %1 (the device named another model)").arg(stop);
        if (sent) {
            QVERIFY(waitUntil([&]() { return !reached.isEmpty(); }));
            QCOMPARE(reached, QList<quint16>{model});
            QCOMPARE(console.count(QStringLiteral("Not sent: ") + stop), 0);
        } else {
            QVERIFY2(waitForConsoleCount(report, 1), qPrintable(report));
            QCOMPARE(console.find(report).color, red());
            // The other model's panel is loaded and polled; the stop command never follows.
            QVERIFY(waitForConsoleCount(loadedText, 2));
            const int mark = reads().size();
            QVERIFY(waitUntil([&]() { return reads().size() >= mark + 10; }));
            QVERIFY2(reached.isEmpty(), qPrintable(QString::number(reached.value(0), 16)));
        }
    }

    // The port closes, and the operator picks the model again with the button that the picker
    // left: the panel is built but stays disabled, since nothing can be sent.
    void aModelPickedWithThePortClosedDoesNotLookReady()
    {
        MainWindow *window = startWithThePickedModel();
        QVERIFY(waitUntil([&]() { return panelEnabled(); }, 10000));
        bench.clickConnect();
        QTRY_COMPARE_WITH_TIMEOUT(bench.button(QStringLiteral("comPortConnectButton"))->text(),
                                  QStringLiteral("Disconnected"), 20000);
        QPushButton *pick = bench.button(QStringLiteral("devSelectButton"));
        QVERIFY(pick->isVisible());
        QTest::mouseClick(pick, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(picker(window)->isVisible(), 10000);
        pickerList(window)->setCurrentIndex(0);
        pickerButton(window, QDialogButtonBox::Ok)->click();
        QVERIFY(waitForConsoleCount(loadedText, 2));
        QVERIFY(panelDisabled());
    }

    // The operator picks a model that the configuration lists but does not describe: the panel
    // goes, and so do the laser and TEC buttons, which would send nothing now.
    void aModelWithoutADescriptionLeavesNoLaserOrTecButton()
    {
        MainWindow *window = startWithThePickedModel();
        QVERIFY(waitUntil([&]() { return panelEnabled(); }, 10000));
        QVERIFY(bench.button(QStringLiteral("tecButton"))->isVisible());
        QTest::mouseClick(bench.button(QStringLiteral("devSelectButton")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(picker(window)->isVisible(), 10000);
        QComboBox *list = pickerList(window);
        list->setCurrentIndex(list->findText(QStringLiteral("TLD-3000 Laser Diode Driver")));
        QVERIFY(list->currentIndex() >= 0);
        pickerButton(window, QDialogButtonBox::Ok)->click();
        QVERIFY(bench.waitForConsole(
            QStringLiteral("Unknown device connected, update to latest version")));
        QVERIFY(!bench.button(QStringLiteral("laserButton"))->isVisible());
        QVERIFY(!bench.button(QStringLiteral("tecButton"))->isVisible());
    }

    // The same device falls silent instead: it may be another one when it answers, so the
    // picker opens again, and the stop command kept goes out with the answer while it is open.
    // Closed without a pick, the panel stays disabled (it does not look ready); a stop command
    // goes out at once, other set commands are named; one click on the autosend button starts
    // polling again.
    void aDeviceThatCannotTellItsModelGetsTheStopCommand()
    {
        MainWindow *window = startWithThePickedModel();
        QVERIFY(console.count(loadedText) == 1);
        QPushButton *laser = bench.button(QStringLiteral("laserButton"));
        QVERIFY(waitUntil([&]() { return panelEnabled() && laser->isChecked(); }, 10000));

        onNextPoll([&]() { bench.sim->leaveNextRequestUnanswered(); },
                   [&]() { bench.sendFromConsole(QStringLiteral("P0700 0010")); });
        QTRY_VERIFY_WITH_TIMEOUT(picker(window)->isVisible(), 10000);
        QVERIFY(bench.waitForReceived("P0700 0010", 10000));
        QVERIFY(picker(window)->isVisible());
        QVERIFY(!(bench.sim->registerValue("0700") & DeviceSimulator::runningBit));
        pickerButton(window, QDialogButtonBox::Cancel)->click();
        QVERIFY(panelDisabled());

        QPushButton *autosend = bench.button(QStringLiteral("consoleStartStopButton"));
        QCOMPARE(autosend->text(), QStringLiteral("Start autosend"));
        QVERIFY(!autosend->isChecked());
        QTest::mouseClick(autosend, Qt::LeftButton);
        QCOMPARE(autosend->text(), QStringLiteral("Stop autosend"));
        QVERIFY(autosend->isChecked());
        // The laser state is read again.
        const int reads = this->reads().count("J0700");
        QVERIFY(waitUntil([&]() { return this->reads().count("J0700") > reads; }, 10000));
        QVERIFY(panelDisabled());
        bench.sim->setRegister(DeviceSimulator::laserStateCode, DeviceSimulator::runningBit);
        const int sent = bench.received().count("P0700 0010");
        bench.sendFromConsole(QStringLiteral("P0700 0010"));
        QVERIFY(waitUntil([&]() { return bench.received().count("P0700 0010") > sent; }));
        QTRY_VERIFY_WITH_TIMEOUT(!(bench.sim->registerValue("0700") & DeviceSimulator::runningBit),
                                 20000);

        bench.sendFromConsole(QStringLiteral("P0200 0077"));
        const QString report = QStringLiteral("Not sent: P0200 0077 (no model was picked)");
        QVERIFY(waitForConsoleCount(report, 1));
        QCOMPARE(console.find(report).color, red());
        QCOMPARE(console.count(QStringLiteral("Not sent: P0700 0010")), 0);
    }

    // A device that answers every request with an 'E' reply, its identification included: the
    // stop command still reaches it, clicked or typed.
    void aDeviceThatRejectsEverythingGetsTheStopCommand_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::newRow("clicked") << false;
        QTest::newRow("typed") << true;
    }

    void aDeviceThatRejectsEverythingGetsTheStopCommand()
    {
        QFETCH(bool, typed);
        QPushButton *laser = connectWithTheLaserRunning();
        QVERIFY(laser);
        bench.sim->setUnknownRegisterReply(DeviceSimulator::UnknownRegisterReply::Error);
        bench.sim->setRejectedRegisters(bench.sim->registerCodes());
        // The identification itself is answered with 'E', again and again.
        QVERIFY(waitForConsoleCount(QStringLiteral("<- E"), 4, 10000));
        const int identifications = bench.received().count("J0702");
        QVERIFY(waitUntil([&]() { return bench.received().count("J0702") > identifications; }));
        QVERIFY(laser->isVisible());
        if (typed)
            bench.sendFromConsole(QStringLiteral("p0700 0010"));
        else
            QTest::mouseClick(laser, Qt::LeftButton);
        QVERIFY(bench.waitForReceived("P0700 0010", 10000));
        QVERIFY(!(bench.sim->registerValue("0700") & DeviceSimulator::runningBit));
        QCOMPARE(console.count(QStringLiteral("Not sent: P0700 0010")), 0);
        // Once, and the dialogue goes on.
        const int after = bench.received().count("J0702");
        QVERIFY(waitUntil([&]() { return bench.received().count("J0702") >= after + 3; }, 20000));
        QCOMPARE(bench.received().count("P0700 0010"), 1);
    }

    // The autosend button empties the queue while the identification request waits in it, and
    // nothing is loaded, so nothing else is asked: with a device that answers only 'E', and with
    // a silent device during the pause after a stop command. The identification request is
    // asked again, so the stop command typed afterwards is not kept for an answer that never
    // comes.
    void aStopCommandAfterAnAutosendClickDuringAnIdentification_data()
    {
        QTest::addColumn<QString>("device");
        QTest::newRow("answers only 'E'") << "E";
        QTest::newRow("silent, in the stop pause") << "silent";
    }

    void aStopCommandAfterAnAutosendClickDuringAnIdentification()
    {
        QFETCH(QString, device);
        // Long enough that the click lands while the request waits.
        globalAppSettings.setComCommandsDelay(300);
        QPushButton *autosend = nullptr;
        bool clicked = false;
        if (device == "E") {
            bench.sim->setUnknownRegisterReply(DeviceSimulator::UnknownRegisterReply::Error);
            bench.sim->setRejectedRegisters(bench.sim->registerCodes());
            start();
            autosend = bench.button(QStringLiteral("consoleStartStopButton"));
            // Once the window has taken the 'E' reply to an identification request, the next
            // request waits its commands delay in the queue: the click comes then.
            console.onLine = [&](const ConsoleRecord::Line &line) {
                if (clicked || !line.text.startsWith(QLatin1String("[Error]")))
                    return;
                clicked = true;
                QTimer::singleShot(0, &context, [&]() {
                    QCOMPARE(autosend->text(), QStringLiteral("Start autosend"));
                    QTest::mouseClick(autosend, Qt::LeftButton);
                    bench.sendFromConsole(QStringLiteral("P0700 0010"));
                });
            };
            bench.clickConnect();
        } else {
            // Silent from the start: nothing is loaded. A laser stop typed during the first
            // identification is kept through its time-out and goes ahead of the next request;
            // the autosend click comes in its pause, and a TEC stop is typed after it.
            bench.sim->setSilent(true);
            start();
            autosend = bench.button(QStringLiteral("consoleStartStopButton"));
            connect(bench.sim.get(), &DeviceSimulator::lineReceived, &context,
                    [&](const QByteArray &line) {
                        if (line == "J0702" && bench.received().count("J0702") == 1)
                            bench.sendFromConsole(QStringLiteral("P0700 0010"));
                        if (clicked || line != "P0700 0010")
                            return;
                        clicked = true;
                        QTimer::singleShot(0, &context, [&]() {
                            QTest::mouseClick(autosend, Qt::LeftButton);
                            bench.sendFromConsole(QStringLiteral("P0A1A 0010"));
                        });
                    });
            bench.clickConnect();
        }
        const QByteArray stop = device == "E" ? "P0700 0010" : "P0A1A 0010";
        QVERIFY(waitUntil([&]() { return clicked; }));
        QVERIFY(bench.waitForReceived(stop));
        QCOMPARE(console.count(QStringLiteral("Not sent: ") + QString::fromLatin1(stop)), 0);
        // The identification goes on being asked.
        const int asked = bench.received().count("J0702");
        QVERIFY(waitUntil([&]() { return bench.received().count("J0702") >= asked + 2; }));
        QCOMPARE(bench.received().count(stop), 1);
    }

    // Stop commands keep their order among themselves on every road. The device answers every
    // request with 'E', or falls silent; the operator types two stop commands, and during the
    // pause after the first of them two more, and clicks "Start autosend" (or not), which
    // empties the queue while the second waits in it. They reach the device in the order asked.
    void stopCommandsKeepTheirOrderWhenTheQueueIsEmptied_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("autosendClicks");
        QTest::newRow("'E' replies, autosend clicked in the pause") << "E" << 1;
        QTest::newRow("'E' replies, autosend clicked twice in the pause") << "E" << 2;
        QTest::newRow("'E' replies") << "E" << 0;
        QTest::newRow("silent, autosend clicked in the pause") << "silent" << 1;
        QTest::newRow("silent") << "silent" << 0;
    }

    void stopCommandsKeepTheirOrderWhenTheQueueIsEmptied()
    {
        QFETCH(QString, device);
        QFETCH(int, autosendClicks);
        QPushButton *laser = connectWithTheLaserRunning();
        QVERIFY(laser);
        QPushButton *autosend = bench.button(QStringLiteral("consoleStartStopButton"));
        if (device == "E") {
            bench.sim->setUnknownRegisterReply(DeviceSimulator::UnknownRegisterReply::Error);
            bench.sim->setRejectedRegisters(bench.sim->registerCodes());
            QVERIFY(waitForConsoleCount(QStringLiteral("<- E"), 3, 10000));
        } else {
            bench.sim->setSilent(true);
        }
        const QList<QByteArray> asked{"P0700 0060", "P0A1A 0010", "P0A1A 0080", "P0700 0080"};
        bool inThePause = false;
        connect(bench.sim.get(), &DeviceSimulator::lineReceived, &context,
                [&](const QByteArray &line) {
                    if (inThePause || line != asked.first())
                        return;
                    inThePause = true;
                    QTimer::singleShot(0, &context, [&]() {
                        bench.sendFromConsole(QString::fromLatin1(asked.at(2)));
                        bench.sendFromConsole(QString::fromLatin1(asked.at(3)));
                        for (int i = 0; i < autosendClicks; ++i)
                            QTest::mouseClick(autosend, Qt::LeftButton);
                    });
                });
        const int before = bench.received().size();
        bench.sendFromConsole(QString::fromLatin1(asked.at(0)));
        bench.sendFromConsole(QString::fromLatin1(asked.at(1)));
        auto stops = [&]() {
            QList<QByteArray> found;
            for (const QByteArray &line : bench.received().mid(before)) {
                if (asked.contains(line))
                    found << line;
            }
            return found;
        };
        QVERIFY(waitUntil([&]() { return stops().size() >= asked.size(); }, 60000));
        QCOMPARE(stops(), asked);
        for (const QByteArray &stop : asked)
            QCOMPARE(console.count(QStringLiteral("Not sent: ") + QString::fromLatin1(stop)), 0);
    }

    // The program is ended by a signal (Ctrl+C, a logout) just after the operator asked for stop
    // commands: those asked (queued, waiting for the pause after another one, kept for an
    // identification) go out first, each after its pause, then the port closes and the program
    // is told that it may end. The last line names the stop commands whose result was not read,
    // and what was left running with no stop command sent.
    void aSignalSendsTheStopCommandsAskedFirst_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QList<QByteArray>>("stops"); // on the wire after the signal, in order
        QTest::addColumn<QString>("ending");          // the end of the last line
        QTest::addColumn<QString>("named");           // named as not sent

        QTest::newRow("laser, then TEC 50 ms later, the signal 0.3 s after")
            << "two" << QList<QByteArray>{"P0A1A 0010"}
            << " The stop commands P0700 0010 and P0A1A 0010 went out; their result was not read."
            << QString();
        QTest::newRow("a stop command kept for an identification")
            << "kept" << QList<QByteArray>{"P0A1A 0010"}
            << " The stop command P0A1A 0010 went out; its result was not read. The laser was "
               "left running."
            << QString();
        QTest::newRow("nothing asked") << "none" << QList<QByteArray>()
                                       << " The laser and the TEC were left running." << QString();
        QTest::newRow("the laser stopped and read back")
            << "read back" << QList<QByteArray>() << " The TEC was left running." << QString();
        QTest::newRow("the line goes in the pause")
            << "line goes" << QList<QByteArray>()
            << " The stop command P0700 0010 went out; its result was not read. The TEC was left "
               "running."
            << "Not sent: P0A1A 0010 (the port is closed)";
    }

    void aSignalSendsTheStopCommandsAskedFirst()
    {
        QFETCH(QString, road);
        QFETCH(QList<QByteArray>, stops);
        QFETCH(QString, ending);
        QFETCH(QString, named);
        bench.sim->setRegister(DeviceSimulator::tecStateCode, DeviceSimulator::runningBit);
        QPushButton *laser = connectWithTheLaserRunning();
        QVERIFY(laser);
        QPushButton *tec = bench.button(QStringLiteral("tecButton"));
        QVERIFY(waitUntil([&]() { return tec->isChecked(); }));
        bool ended = false;
        auto endBySignal = [&]() {
            bench.window->endBySignal(QStringLiteral("SIGTERM"), [&]() { ended = true; });
        };
        int signalledAt = -1;
        if (road == "two" || road == "line goes") {
            connect(bench.sim.get(), &DeviceSimulator::lineReceived, &context,
                    [&](const QByteArray &line) {
                        if (line != "P0700 0010")
                            return;
                        QTimer::singleShot(50, &context, [&]() {
                            QTest::mouseClick(tec, Qt::LeftButton);
                            QTimer::singleShot(300, &context, [&]() {
                                signalledAt = bench.received().size();
                                endBySignal();
                                if (road == "line goes")
                                    bench.sim->hangUp();
                            });
                        });
                    });
            QTest::mouseClick(laser, Qt::LeftButton);
        } else if (road == "kept") {
            // The device falls silent: after the time-out the TEC stop command is kept for the
            // identification's answer, which never comes.
            bench.sim->setSilent(true);
            QVERIFY(bench.waitForConsole(timeoutText));
            QTest::mouseClick(tec, Qt::LeftButton);
            QVERIFY(waitForConsoleCount(QStringLiteral("P0A1A 0010 waits"), 1));
            signalledAt = bench.received().size();
            endBySignal();
        } else {
            if (road == "read back") {
                QTest::mouseClick(laser, Qt::LeftButton);
                QVERIFY(bench.waitForReceived("P0700 0010"));
                const int mark = bench.received().size();
                QVERIFY(waitUntil([&]() { return bench.received().mid(mark).contains("J0700"); }));
                QTRY_VERIFY(!laser->isChecked());
                QVERIFY(waitUntilIdle());
            }
            signalledAt = bench.received().size();
            endBySignal();
        }
        QVERIFY(waitUntil([&]() { return ended; }));
        QVERIFY(!MainWindowInspector::link(bench.window.get())->isOpen());
        QList<QByteArray> after = bench.received().mid(signalledAt);
        if (road != "line goes")
            QVERIFY(waitUntil(
                [&]() { return bench.received().mid(signalledAt).size() >= stops.size(); }));
        after = bench.received().mid(signalledAt);
        // Nothing but the stop commands asked: no read request, no other set command.
        QCOMPARE(after, stops);
        const ConsoleRecord::Line line
            = console.find(QStringLiteral("Drivant was ended by SIGTERM."));
        QCOMPARE(line.text.trimmed(), QStringLiteral("Drivant was ended by SIGTERM.") + ending);
        QCOMPARE(line.color, red());
        if (!named.isEmpty())
            QCOMPARE(console.count(named), 1);
        // The port's close comes before it: the stop commands had gone out by then.
        QVERIFY(console.indexOf(QStringLiteral(" is close!")) < console.indexOf(line.text));
    }

    // A stop command of an earlier connection (written, never read back: the device fell
    // silent) says nothing of the device on the next one: a signal then does not name it as
    // gone out.
    void aSignalDoesNotNameAStopOfAnEarlierConnection()
    {
        QPushButton *laser = connectWithTheLaserRunning();
        QVERIFY(laser);
        connect(bench.sim.get(), &DeviceSimulator::lineReceived, &context,
                [&](const QByteArray &line) {
                    if (line == "P0700 0010")
                        bench.sim->setSilent(true);
                });
        QTest::mouseClick(laser, Qt::LeftButton);
        QVERIFY(bench.waitForReceived("P0700 0010"));
        answerNextDialog(QStringLiteral("OK"));
        bench.clickConnect();
        QVERIFY(bench.waitForConsole(QStringLiteral(" is close!")));
        const int opened = console.count(QStringLiteral(" is open!"));
        bench.clickConnect();
        QVERIFY(waitUntil([&]() { return console.count(QStringLiteral(" is open!")) > opened; }));
        bool ended = false;
        bench.window->endBySignal(QStringLiteral("SIGTERM"), [&]() { ended = true; });
        QVERIFY(waitUntil([&]() { return ended; }));
        const ConsoleRecord::Line line
            = console.find(QStringLiteral("Drivant was ended by SIGTERM."));
        QVERIFY2(!line.text.contains(QStringLiteral("went out")), qPrintable(line.text));
    }

    // Closing the port ends every kept command: each is named, none goes out later.
    void aStopCommandKeptWhenThePortClosesIsNamed()
    {
        QPushButton *laser = connectWithTheLaserRunning();
        QVERIFY(laser);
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
        QTRY_COMPARE_WITH_TIMEOUT(bench.button(QStringLiteral("comPortConnectButton"))->text(),
                                  QStringLiteral("Disconnected"), 20000);
        QVERIFY(!bench.received().contains("P0700 0010"));
    }

    // The line goes away while a stop command is on its way: handed to the port and not yet
    // reported written, or queued behind a request that is out. It may not have reached the
    // device, and is named once, as not sent; nothing says that it waits.
    void aStopCommandOnItsWayWhenTheLineGoesIsNamed_data()
    {
        QTest::addColumn<bool>("queued");
        QTest::newRow("being written") << false;
        QTest::newRow("queued behind a request") << true;
    }

    void aStopCommandOnItsWayWhenTheLineGoesIsNamed()
    {
        QFETCH(bool, queued);
        QPushButton *laser = connectWithTheLaserRunning();
        QVERIFY(laser);
        if (queued) {
            onNextPoll([]() {},
                       [&]() {
                           QTest::mouseClick(laser, Qt::LeftButton);
                           bench.sim->hangUp();
                       });
        } else {
            bench.stopAutosend();
            QVERIFY(waitUntilIdle());
            // The link is free: the click writes at once, and the line goes in the same turn.
            QTest::mouseClick(laser, Qt::LeftButton);
            bench.sim->hangUp();
        }
        const QString report = QStringLiteral("Not sent: P0700 0010 (the port is closed)");
        QVERIFY(waitForConsoleCount(report, 1, 10000));
        QCOMPARE(console.find(report).color, red());
        QTRY_COMPARE_WITH_TIMEOUT(bench.button(QStringLiteral("comPortConnectButton"))->text(),
                                  QStringLiteral("Disconnected"), 20000);
        QCOMPARE(console.count(report), 1);
        QCOMPARE(console.count(QStringLiteral("P0700 0010 waits")), 0);
    }

    // Switching autosend off with the console button empties the queue; a stop command in it
    // still goes out (the device is the one the panel is made for), any other is named.
    void autosendSwitchedOffKeepsStopCommands()
    {
        globalAppSettings.setComCommandsDelay(300);
        QPushButton *laser = connectWithTheLaserRunning();
        QVERIFY(laser);
        QPushButton *autosend = bench.button(QStringLiteral("consoleStartStopButton"));
        onNextPoll([]() {},
                   [&]() {
                       bench.sendFromConsole(QStringLiteral("P0200 0077"));
                       QTest::mouseClick(laser, Qt::LeftButton);
                       QTest::mouseClick(autosend, Qt::LeftButton);
                   });
        QVERIFY(bench.waitForReceived("P0700 0010", 5000));
        QVERIFY(waitForConsoleCount(
            QStringLiteral("Not sent: P0200 0077 (autosend was switched off)"), 1));
        QCOMPARE(autosend->text(), QStringLiteral("Start autosend"));
        QVERIFY(!autosend->isChecked());
        QVERIFY(!bench.received().contains("P0200 0077"));
    }
};

QTEST_MAIN(tst_DroppedCommands)
#include "tst_droppedcommands.moc"

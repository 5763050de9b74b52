#include "devicedialoguetools.h"

#include "serial/comport.h"
#include "tests/support/heldline.h"

#include <QStatusBar>

#include <sys/stat.h>
#include <unistd.h>

using namespace Harness;
using namespace DeviceDialogue;

// The ways back to identification: a silent device, 'E' replies, a line that goes away and port
// errors; after each the device is polled again.
class tst_DeviceRecovery : public QObject, public Session
{
    Q_OBJECT

    // The device falls silent; the identification request after the time-out is answered by
    // the sample TEC controller. The answering stops with `context`.
    void fallSilentAndComeBackAsTheTecController(QObject &context)
    {
        connect(bench.sim.get(), &DeviceSimulator::lineReceived, &context,
                [this](const QByteArray &line) {
                    if (line == "J0702" && bench.sim->isSilent()) {
                        bench.sim->setModelId(sampleTecControllerId);
                        bench.sim->setSilent(false);
                    }
                });
        bench.sim->setSilent(true);
    }

private slots:
    void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }

    void init() { initSession(); }

    void cleanup() { cleanupSession(); }

    void silentDeviceIsReEnabledWithoutReloadWhenItAnswersTheSameId()
    {
        MainWindow *window = start();
        QVERIFY(bench.connectAndLoad());
        QPointer<QWidget> view = controlTitled(QStringLiteral("Current"))->bigForm();
        QVERIFY(view);
        QVERIFY(waitUntil([&]() { return panelEnabled(); }));

        // Silent from the request of 0400 in the second pass until the identification request.
        int requestsOf0400 = 0;
        bool disabledAtIdentification = false;
        QString autosendText;
        QObject context;
        connect(
            bench.sim.get(), &DeviceSimulator::lineReceived, &context, [&](const QByteArray &line) {
                if (line == "J0400" && ++requestsOf0400 == 2) {
                    bench.sim->setSilent(true);
                } else if (line == "J0702" && bench.sim->isSilent()) {
                    disabledAtIdentification = panelDisabled();
                    autosendText = bench.button(QStringLiteral("consoleStartStopButton"))->text();
                    bench.sim->setSilent(false);
                }
            });
        QVERIFY(bench.waitForConsole(timeoutText));
        QCOMPARE(console.find(timeoutText).color, red());
        QVERIFY(waitUntil([&]() { return readsAfterIdentification(2).size() >= 30; }));
        QVERIFY(disabledAtIdentification);
        QCOMPARE(autosendText, QStringLiteral("Start autosend"));

        QVERIFY(panelEnabled());
        QCOMPARE(console.count(loadedText), 1);
        QVERIFY(view); // the same views: nothing was rebuilt
        QCOMPARE(controlTitled(QStringLiteral("Current"))->bigForm(), view.data());
        QVERIFY(bench.button(QStringLiteral("devSelectButton"))->isVisible());
        QVERIFY(bench.button(QStringLiteral("devAboutButton"))->isVisible());
        QCOMPARE(bench.button(QStringLiteral("consoleStartStopButton"))->text(),
                 QStringLiteral("Stop autosend"));
        QVERIFY(window->isVisible());

        // The first pass goes on from where polling stood, every register to the end of the
        // map whether due or not; after the wrap only due registers.
        const QStringList codes = codesOf(sampleLaserDriverId);
        const QList<QByteArray> after = readsAfterIdentification(2);
        const int from = codes.indexOf(QString::fromLatin1(after.first().mid(1)));
        QVERIFY2(from > codes.indexOf("0400") && from <= codes.indexOf("0404"),
                 after.first().constData());
        const int tail = codes.size() - from;
        for (int i = 0; i < tail; ++i)
            QCOMPARE(after.at(i), readOf(codes.at(from + i)));
        QVERIFY(after.mid(0, tail).contains("J0404")); // interval 20, not due in this pass
        QCOMPARE(after.at(tail), QByteArray("J0100"));
        QCOMPARE(after.at(tail + 1), QByteArray("J0103")); // 0101 and 0102 are not due
    }

    void silentDeviceAnsweringAnotherIdIsReloaded()
    {
        start();
        QVERIFY(bench.connectAndLoad());
        QVERIFY(waitUntil([&]() { return reads().size() >= 10; }));
        QPointer<QWidget> view = controlTitled(QStringLiteral("Current"))->bigForm();
        QVERIFY(view);
        QObject context;
        fallSilentAndComeBackAsTheTecController(context);
        QVERIFY(bench.waitForConsole(timeoutText));
        QVERIFY(waitForConsoleCount(loadedText, 2));
        QTRY_VERIFY(view.isNull());
        QCOMPARE(bench.child<QLabel>(QStringLiteral("devNameLabel"))->text(),
                 QStringLiteral("TEC-200"));
        QVERIFY(!controlTitled(QStringLiteral("Current")));
        QVERIFY(controlTitled(QStringLiteral("Temperature")));
        const QStringList codes = codesOf(sampleTecControllerId);
        QVERIFY(waitUntil([&]() { return readsAfterIdentification(2).size() >= codes.size(); }));
        const QList<QByteArray> after = readsAfterIdentification(2);
        for (int i = 0; i < codes.size(); ++i)
            QCOMPARE(after.at(i), readOf(codes.at(i)));
        QVERIFY(!bench.button(QStringLiteral("laserButton"))->isVisible());
        QVERIFY(bench.button(QStringLiteral("tecButton"))->isVisible());
    }

    // A device that was held up answers its backlog at once when it comes back: a late reply to
    // an earlier read takes the place of the identification answer. The device is asked again.
    void lateReplyInPlaceOfTheIdentificationAnswerAsksAgain()
    {
        start();
        QVERIFY(bench.connectAndLoad());
        QVERIFY(waitUntil([&]() { return panelEnabled(); }));
        bool lateReplySent = false;
        QObject context;
        connect(bench.sim.get(), &DeviceSimulator::lineReceived, &context,
                [&](const QByteArray &line) {
                    if (line != "J0702" || !bench.sim->isSilent() || lateReplySent)
                        return;
                    lateReplySent = true;
                    bench.sim->send("K0300:01F4\r");
                    // Answering again only after this request has gone unanswered.
                    QTimer::singleShot(0, &context, [&]() { bench.sim->setSilent(false); });
                });
        bench.sim->setSilent(true);
        QVERIFY(bench.waitForConsole(timeoutText));
        QVERIFY(waitUntil([&]() { return lateReplySent; }));
        QVERIFY(waitUntil([&]() { return readsAfterIdentification(3).size() >= 5; }));
        QVERIFY(panelEnabled());
        QCOMPARE(console.count(timeoutText), 1);
    }

    void errorReplyIsReportedAndIdentificationRestarts_data()
    {
        QTest::addColumn<int>("code");        // the device's error code, or -1
        QTest::addColumn<QByteArray>("line"); // with code -1: a line handed to the window
        QTest::addColumn<QString>("report");
        QTest::addColumn<bool>("identifies");
        QTest::newRow("wrong command")
            << 1 << QByteArray() << "[Error]:Device received wrong command E0001:0000" << true;
        QTest::newRow("buffer overloaded")
            << 0 << QByteArray() << "[Error]:Buffer of device was overloaded E0000:0000" << true;
        QTest::newRow("other code") << 2 << QByteArray() << "[Error]: E0002:0000" << true;
        QTest::newRow("code not hexadecimal")
            << -1 << QByteArray("EZZZZ:0000\r")
            << "[Error]:Buffer of device was overloaded EZZZZ:0000" << true;
        QTest::newRow("neither K nor E")
            << -1 << QByteArray("X0100:0000\r") << "X0100:0000" << false;
    }

    void errorReplyIsReportedAndIdentificationRestarts()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, line);
        QFETCH(QString, report);
        QFETCH(bool, identifies);
        MainWindow *window = start();
        QVERIFY(bench.connectAndLoad());
        QVERIFY(waitUntil([&]() { return reads().size() >= 5 && panelEnabled(); }));
        QPointer<QWidget> view = controlTitled(QStringLiteral("Current"))->bigForm();
        const QString echo = QStringLiteral("<- ")
                             + (code >= 0 ? QStringLiteral("E%1:0000").arg(code, 4, 10, QChar('0'))
                                          : QString::fromLatin1(line).trimmed());

        // The panel stays enabled; only autosend goes off for the identification.
        bool enabledAtIdentification = false;
        QString autosendText;
        QObject context;
        connect(bench.sim.get(), &DeviceSimulator::lineReceived, &context,
                [&](const QByteArray &received) {
                    if (received == "J0702" && autosendText.isEmpty()) {
                        QLineEdit *entry = currentEntryLine();
                        enabledAtIdentification = entry && entry->isEnabled()
                                                  && bench.button("laserButton")->isVisible();
                        autosendText
                            = bench.button(QStringLiteral("consoleStartStopButton"))->text();
                    }
                });
        if (code >= 0)
            bench.sim->errorOnNextRead(quint16(code));
        else
            window->readComData_Slot(line);
        QVERIFY(bench.waitForConsole(report));
        QCOMPARE(console.find(report).color, red());
        if (!identifies) {
            QCOMPARE(console.count(QStringLiteral("<- X")), 0);
            QCOMPARE(console.count(QStringLiteral("[Error]")), 0);
            letTimePass(10);
            QVERIFY(autosendText.isEmpty()); // no identification request
            QVERIFY(panelEnabled());
            return;
        }
        QCOMPARE(console.find(echo).color, red());
        QCOMPARE(console.indexOf(report), console.indexOf(echo) + 1);
        // The device is still the model it was, also on the first connection: its answer
        // re-enables the panel and nothing is loaded again; polling goes on from where it
        // stood.
        QVERIFY(waitUntil([&]() { return readsAfterIdentification(2).size() >= 3; }));
        QVERIFY(enabledAtIdentification);
        QCOMPARE(autosendText, QStringLiteral("Start autosend"));
        QCOMPARE(console.count(loadedText), 1);
        QVERIFY(view);
        QVERIFY(panelEnabled());
        if (code >= 0) {
            // The request that waited behind the rejected one was dropped with the queue; it
            // is asked for first, so no register due in this pass is skipped.
            const QList<QByteArray> all = reads();
            const QByteArray rejected = all.at(all.indexOf("J0702", 1) - 1);
            const QList<QPair<QString, int>> registers = registersOf(sampleLaserDriverId);
            int at = 0;
            while (readOf(registers.at(at).first) != rejected)
                ++at;
            const QByteArray first = readsAfterIdentification(2).first();
            for (++at; at < registers.size() && readOf(registers.at(at).first) != first; ++at)
                QVERIFY2(registers.at(at).second > 1, qPrintable(registers.at(at).first));
        }
    }

    // The remembered model is not enough to re-enable: the loaded description must be that
    // model's. After a time-out the device came back as another model, which was loaded; a
    // later answer naming the first model loads the first model again, never drives the second
    // model's panel.
    void anAnswerNamingTheModelBeforeTheLoadedOneLoadsIt()
    {
        start();
        QVERIFY(bench.connectAndLoad());
        QVERIFY(waitUntil([&]() { return reads().size() >= 5 && panelEnabled(); }));
        QObject context;
        fallSilentAndComeBackAsTheTecController(context);
        QVERIFY(waitForConsoleCount(loadedText, 2));
        QTRY_COMPARE(bench.child<QLabel>(QStringLiteral("devNameLabel"))->text(),
                     QStringLiteral("TEC-200"));
        context.disconnect();
        QObject::disconnect(bench.sim.get(), nullptr, &context, nullptr);

        bench.sim->setModelId(sampleLaserDriverId);
        bench.sendFromConsole(QStringLiteral("j0702"));
        QVERIFY(waitForConsoleCount(loadedText, 3));
        QTRY_COMPARE(bench.child<QLabel>(QStringLiteral("devNameLabel"))->text(),
                     QStringLiteral("TLD-1500"));
        QVERIFY(controlTitled(QStringLiteral("Current")));
        QVERIFY(waitUntil([&]() { return panelEnabled(); }));
    }

    // An 'E' line that comes while no request is under way starts identification at once; when
    // that request is not answered either, the reply time-out still follows.
    void unsolicitedErrorLineThenSilenceEndsInATimeOut()
    {
        start();
        QVERIFY(bench.connectAndLoad());
        QPushButton *autosend = bench.button(QStringLiteral("consoleStartStopButton"));
        QTest::mouseClick(autosend, Qt::LeftButton);
        QCOMPARE(autosend->text(), QStringLiteral("Start autosend"));
        QVERIFY(waitUntilIdle());
        letTimePass(5);
        QVERIFY(waitUntilIdle());

        QObject context;
        connect(bench.sim.get(), &DeviceSimulator::lineReceived, &context,
                [&](const QByteArray &line) {
                    // The identification after the time-out is answered.
                    if (line == "J0702" && console.count(timeoutText) > 0)
                        bench.sim->setSilent(false);
                });
        bench.sim->setSilent(true);
        bench.sim->send(DeviceSimulator::errorReply(1));
        QVERIFY(bench.waitForConsole(QStringLiteral("[Error]:Device received wrong command")));
        QVERIFY(bench.waitForReceived("J0702"));
        QVERIFY(bench.waitForConsole(timeoutText));
        QVERIFY(waitUntil([&]() { return readsAfterIdentification(3).size() >= 5; }));
        QCOMPARE(console.count(loadedText), 1);
        QVERIFY(panelEnabled());
    }

    // An 'E' reply and a missing reply, alone or one right after the other (the second hitting
    // the identification request), all end the same way: the device answers with the model it
    // was, the panel is re-enabled as it stands and the description is not loaded again.
    void errorRepliesAndTimeOutsKeepTheModel_data()
    {
        QTest::addColumn<QString>("faults"); // E: an 'E' reply, T: no reply; the first hits a
                                             // poll, each further one an identification request
        QTest::newRow("error reply") << "E";
        QTest::newRow("time-out") << "T";
        QTest::newRow("error reply, then a time-out") << "ET";
        QTest::newRow("time-out, then an error reply") << "TE";
        QTest::newRow("two error replies") << "EE";
        QTest::newRow("two time-outs") << "TT";
    }

    void errorRepliesAndTimeOutsKeepTheModel()
    {
        QFETCH(QString, faults);
        start();
        QVERIFY(bench.connectAndLoad());
        QVERIFY(waitUntil([&]() { return reads().size() >= 5 && panelEnabled(); }));
        QPointer<QWidget> view = controlTitled(QStringLiteral("Current"))->bigForm();
        QVERIFY(view);

        auto inject = [this](QChar fault, const QString &code) {
            if (fault == 'E')
                bench.sim->errorOnNextRead(1);
            else
                bench.sim->leaveNextRequestUnanswered(code);
        };
        int identifications = 0;
        QObject context;
        connect(bench.sim.get(), &DeviceSimulator::lineReceived, &context,
                [&](const QByteArray &line) {
                    // Decided as the request arrives, so it is this request that is hit.
                    if (line == "J0702" && ++identifications < faults.size())
                        inject(faults.at(identifications), QStringLiteral("0702"));
                });
        inject(faults.at(0), QString());
        QVERIFY(
            waitUntil([&]() { return readsAfterIdentification(1 + faults.size()).size() >= 5; }));
        QCOMPARE(console.count(timeoutText), faults.count('T'));
        QCOMPARE(console.count(QStringLiteral("<- E0001")), faults.count('E'));
        QCOMPARE(console.count(loadedText), 1);
        QVERIFY(view);
        QVERIFY(panelEnabled());
    }

    // A firmware without one of the described registers answers it with an 'E' reply every
    // time. Each reply is reported and identifies the device again, but the description is
    // loaded once, and every other register, the laser and TEC states among them, stays polled.
    void aRegisterRejectedEveryTimeStarvesNoOther()
    {
        const QString rejected = QStringLiteral("0300");
        bench.sim->setRejectedRegisters({rejected});
        bench.sim->setRegister(DeviceSimulator::laserStateCode, DeviceSimulator::runningBit);
        start();
        QVERIFY(bench.connectAndLoad());

        QList<QPair<QString, int>> others = registersOf(sampleLaserDriverId);
        for (int i = others.size() - 1; i >= 0; --i) {
            if (others.at(i).first == rejected)
                others.removeAt(i);
        }
        auto readsOfCode = [this](const QString &code) { return reads().count(readOf(code)); };
        // Every register is read in the first pass; those polled at every pass again and again.
        QVERIFY(waitUntil(
            [&]() {
                for (const auto &entry : qAsConst(others)) {
                    if (readsOfCode(entry.first) < (entry.second == 1 ? 4 : 1))
                        return false;
                }
                return true;
            },
            30000));
        QVERIFY(console.count(QStringLiteral("[Error]:Device received wrong command")) >= 3);
        QVERIFY(reads().count("J0702") >= 4); // every 'E' reply asks for the model again
        QCOMPARE(console.count(loadedText), 1);
        QVERIFY(bench.button(QStringLiteral("laserButton"))->isChecked());

        // The laser state was read, so disconnecting asks first.
        auto question = answerNextDialogSeen(QStringLiteral("Cancel"));
        bench.clickConnect();
        QVERIFY(waitUntil([&]() { return question->seen; }));
        QCOMPARE(question->text, QStringLiteral("The device is still running!"));
        QVERIFY(bench.button(QStringLiteral("comPortConnectButton"))->text()
                != QStringLiteral("Disconnected"));
        QVERIFY(!bench.button(QStringLiteral("comPortConnectButton"))->isChecked());
    }

    // A line that never falls silent for the reply wait's second: a request that gets no
    // acceptable answer still ends in the time-out within a few seconds, and polling resumes.
    void aLineThatNeverFallsSilentStillTimesOut_data()
    {
        QTest::addColumn<QByteArray>("noise");
        QTest::addColumn<int>("everyMs");
        QTest::newRow("a stray byte every 0.9 s") << QByteArray("~") << 900;
        QTest::newRow("a flood of lines that are no replies") << QByteArray("#0100:0000\r") << 60;
        QTest::newRow("one endless line") << QByteArray("0123456789") << 100;
    }

    void aLineThatNeverFallsSilentStillTimesOut()
    {
        QFETCH(QByteArray, noise);
        QFETCH(int, everyMs);
        start();
        QVERIFY(bench.connectAndLoad());
        QVERIFY(waitUntil([&]() { return reads().size() >= 5 && panelEnabled(); }));

        // The next reply is lost behind a stray byte, and the noise goes on.
        QList<qint64> noiseSentAt;
        QTimer noiseTimer;
        noiseTimer.setTimerType(Qt::PreciseTimer);
        connect(&noiseTimer, &QTimer::timeout, bench.sim.get(), [&]() {
            noiseSentAt << bench.sim->elapsedMs();
            bench.sim->send(noise);
        });
        bench.sim->prefixNextReply("~");
        const int before = bench.received().size();
        noiseTimer.start(everyMs);
        QVERIFY(bench.waitForConsole(timeoutText));
        // The console names the time-out before the identification request is on the line.
        QVERIFY(waitUntil([&]() { return bench.received().mid(before).contains("J0702"); }));
        const QList<DeviceSimulator::ReceivedLine> lines = bench.sim->receivedLines().mid(before);
        QVERIFY(lines.size() >= 2);
        qint64 identifiedAt = -1;
        for (const DeviceSimulator::ReceivedLine &line : lines) {
            if (line.text == "J0702") {
                identifiedAt = line.ms;
                break;
            }
        }
        QVERIFY(identifiedAt >= 0);
        const qint64 waited = identifiedAt - lines.first().ms;
        QVERIFY2(waited >= 1000, qPrintable(QString::number(waited)));
        // Within five seconds, counted in the noise sent meanwhile rather than in milliseconds:
        // a busy machine sends less noise in the same time, never more.
        int noiseWhileWaiting = 0;
        for (qint64 at : qAsConst(noiseSentAt)) {
            if (at >= lines.first().ms && at <= identifiedAt)
                ++noiseWhileWaiting;
        }
        QVERIFY2(noiseWhileWaiting <= 5000 / everyMs,
                 qPrintable(
                     QStringLiteral("%1 times noise in %2 ms").arg(noiseWhileWaiting).arg(waited)));

        noiseTimer.stop();
        const int identifications = reads().count("J0702");
        QVERIFY(
            waitUntil([&]() { return readsAfterIdentification(identifications).size() >= 10; }));
        QVERIFY(panelEnabled());
        QCOMPARE(console.count(loadedText), 1);
    }

    // Lines that the device sends unasked, faster than the commands delay, do not hold back the
    // next write: polling goes on while they come.
    void unaskedLinesDoNotHoldBackPolling()
    {
        globalAppSettings.setComCommandsDelay(150);
        start();
        QVERIFY(bench.connectAndLoad());
        QVERIFY(waitUntil([&]() { return reads().size() >= 5 && panelEnabled(); }));
        QTimer flood;
        connect(&flood, &QTimer::timeout, bench.sim.get(),
                [&]() { bench.sim->send(DeviceSimulator::valueReply("0101", 0)); });
        const int before = reads().size();
        flood.start(50);
        // A write every 150 ms while they come; held back by each of them, none at all.
        QVERIFY2(waitUntil([&]() { return reads().size() - before >= 6; }),
                 qPrintable(QString::number(reads().size() - before)));
        flood.stop();
        QCOMPARE(console.count(timeoutText), 0);
    }

    // A description that lists the identification register (a device id display) polls it
    // like any other register: its answer updates the register and reloads nothing. An answer
    // naming another model is still an identification answer.
    void aPolledIdentificationRegisterReloadsNothing()
    {
        QByteArray xml = readFile(sampleConfigPath());
        QVERIFY(xml.contains("<Command code=\"0700\"/>"));
        xml.replace("<Command code=\"0700\"/>", "<Command code=\"0700\"/><Command code=\"0702\"/>");
        QVERIFY(installConfig(xml));
        start();
        QVERIFY(bench.connectAndLoad());
        QPointer<QWidget> view = controlTitled(QStringLiteral("Current"))->bigForm();
        QVERIFY(waitUntil([&]() { return readsAfterIdentification(1).count("J0702") >= 5; }));
        QCOMPARE(console.count(loadedText), 1);
        QVERIFY(view);
        QVERIFY(panelEnabled());

        // After a time-out the identification request takes its answer as before.
        bench.sim->leaveNextRequestUnanswered();
        QVERIFY(bench.waitForConsole(timeoutText));
        QVERIFY(
            waitUntil([&]() { return panelEnabled() && readsAfterIdentification(3).size() >= 5; }));
        QCOMPARE(console.count(loadedText), 1);

        // Another model behind the line: its answer to the poll loads that model.
        bench.sim->setModelId(sampleTecControllerId);
        QVERIFY(waitForConsoleCount(loadedText, 2));
        QTRY_COMPARE(bench.child<QLabel>(QStringLiteral("devNameLabel"))->text(),
                     QStringLiteral("TEC-200"));
    }

    void hangUpIsReportedClosesThePortAndReconnectingLoadsAgain()
    {
        MainWindow *window = start();
        QVERIFY(bench.connectAndLoad());
        QVERIFY(waitUntil([&]() { return reads().size() >= 5 && panelEnabled(); }));
        bench.sim->hangUp();
        QVERIFY(bench.waitForConsole(QStringLiteral("COM [ERROR]: ")));
        QCOMPARE(console.find(QStringLiteral("COM [ERROR]: ")).color, red());
        QVERIFY(window->statusBar()->currentMessage().startsWith(QStringLiteral("[ERROR]: ")));
        QPushButton *connectButton = bench.button(QStringLiteral("comPortConnectButton"));
        QTRY_COMPARE(connectButton->text(), QStringLiteral("Disconnected"));
        QVERIFY(connectButton->isChecked());
        QVERIFY(panelDisabled());
        QPushButton *autosend = bench.button(QStringLiteral("consoleStartStopButton"));
        QVERIFY(!autosend->isEnabled());
        QTRY_COMPARE(autosend->text(), QStringLiteral("Start autosend"));

        QVERIFY(bench.sim->comeBack());
        globalAppSettings.setComPort(bench.sim->slavePath());
        bench.sim->clearReceived();
        bench.clickConnect();
        QVERIFY(waitForConsoleCount(loadedText, 2));
        const QStringList codes = codesOf(sampleLaserDriverId);
        QVERIFY(waitUntil([&]() { return reads().size() >= 1 + codes.size() && panelEnabled(); }));
        QCOMPARE(reads().first(), QByteArray("J0702"));
        for (int i = 0; i < codes.size(); ++i)
            QCOMPARE(reads().at(1 + i), readOf(codes.at(i)));
        QVERIFY(!connectButton->isChecked());
    }

    // The identification that a port error asks for one commands delay later belongs to that
    // connection: connecting again within the delay gets one identification, not a second one
    // that would empty the queue of the new connection.
    void aReconnectWithinTheDelayAfterAHangUpIsIdentifiedOnce()
    {
        globalAppSettings.setComCommandsDelay(600);
        start();
        QVERIFY(bench.connectAndLoad());
        QVERIFY(waitUntil([&]() { return reads().size() >= 3 && panelEnabled(); }));
        // Connected again as soon as the console has named the close, well within the delay.
        bool reconnecting = false;
        console.onLine = [&](const ConsoleRecord::Line &line) {
            if (reconnecting || !line.text.contains(QStringLiteral(" is close!")))
                return;
            reconnecting = true;
            QTimer::singleShot(0, bench.window.get(), [this]() {
                QVERIFY(bench.sim->comeBack());
                globalAppSettings.setComPort(bench.sim->slavePath());
                bench.sim->clearReceived();
                bench.clickConnect();
            });
        };
        bench.sim->hangUp();
        QVERIFY(waitForConsoleCount(loadedText, 2));
        console.onLine = nullptr;
        // Well past the delay, on the device's clock.
        const qint64 until = bench.sim->elapsedMs() + 3 * 600;
        QVERIFY(waitUntil([&]() { return bench.sim->elapsedMs() >= until; }));
        QCOMPARE(bench.received().count("J0702"), 1);
        QVERIFY(panelEnabled());
    }

    // A port that cannot be opened: the status bar keeps the message that names the port and
    // says what is wrong, also past the identification asked for a commands delay later; the
    // system's bare text does not take its place. The console shows the same message once.
    void aPortThatCannotBeOpenedIsNamedOnTheStatusBar_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("in use") << "in use";
        // As an operator who may not open the port: run as root, the window opens it as the
        // user "nobody" (where there is none, the row is left out).
        if (AsNobody::available())
            QTest::newRow("no permission") << "no permission";
    }

    void aPortThatCannotBeOpenedIsNamedOnTheStatusBar()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QString name = dir.filePath("no-such-tty");
        QString expected
            = "[ERROR]: the port " + name + " does not exist (No such file or directory)";
        std::unique_ptr<ComPort> holder;
        if (kind == "in use") {
            holder = std::make_unique<ComPort>(&globalAppSettings);
            holder->setPortState(true);
            QVERIFY(holder->isOpen());
            name = bench.sim->slavePath();
            expected = "[ERROR]: no permission to open " + name.mid(5)
                       + ", or it is in use (Permission error while locking the device)";
        } else if (kind == "no permission") {
            // Only the port's own mode keeps the user out: its folder may be passed through.
            QVERIFY(QFile::setPermissions(dir.path(), QFile::permissions(dir.path())
                                                          | QFile::ExeOther | QFile::ExeGroup));
            name = dir.filePath("closed-tty");
            QVERIFY(::mkfifo(QFile::encodeName(name).constData(), 0) == 0);
            expected = "[ERROR]: no permission to open " + name
                       + ", or it is in use (Permission denied)";
        }
        globalAppSettings.setComPort(name);
        MainWindow *window = start();
        QStringList shown;
        connect(window->statusBar(), &QStatusBar::messageChanged, this,
                [&](const QString &message) { shown << message; });
        {
            std::unique_ptr<AsNobody> operatorWithoutRights;
            if (kind == "no permission") {
                operatorWithoutRights = std::make_unique<AsNobody>();
                QVERIFY(operatorWithoutRights->holds());
            }
            bench.clickConnect();
        }
        QCOMPARE(window->statusBar()->currentMessage(), expected);
        // Past the identification that the error asks for a commands delay later.
        bool past = false;
        QTimer::singleShot(int(4 * commandsDelayMs), this, [&] { past = true; });
        QVERIFY(waitUntil([&] { return past; }));
        QCOMPARE(window->statusBar()->currentMessage(), expected);
        // The console's red line shows there first, then the port error's own message; each of
        // them names the port.
        QCOMPARE(shown.last(), expected);
        const QString what = expected.mid(QStringLiteral("[ERROR]: ").size());
        for (const QString &message : qAsConst(shown))
            QVERIFY2(message.endsWith(what), qPrintable(shown.join(" | ")));
        QCOMPARE(console.count(QStringLiteral("COM [ERROR]: ")), 1);
        QCOMPARE(bench.button(QStringLiteral("comPortConnectButton"))->text(),
                 QStringLiteral("Disconnected"));
    }

    // A line whose far end holds it (its flow control shut, a stalled adapter): what the window
    // writes never gets out. That is a port error, named with the port on the console and the
    // status bar, and the connection ends; the window does not go on as if the device were
    // merely silent.
    void aHeldLineIsAPortError()
    {
        HeldLine line;
        QVERIFY(!line.slavePath().isEmpty());
        globalAppSettings.setComPort(line.slavePath());
        MainWindow *window = start();
        QPushButton *connectButton = bench.button(QStringLiteral("comPortConnectButton"));
        bench.clickConnect();
        QVERIFY(connectButton->text() != QStringLiteral("Disconnected"));
        QVERIFY(line.hold());
        const QString named = QStringLiteral("cannot write to ") + line.slavePath().mid(5)
                              + QStringLiteral(": the port did not take J0702 within 1000 ms");
        QVERIFY(bench.waitForConsole(QStringLiteral("COM [ERROR]: ") + named));
        QCOMPARE(console.find(QStringLiteral("COM [ERROR]: ") + named).color, red());
        QVERIFY2(
            window->statusBar()->currentMessage().startsWith(QStringLiteral("[ERROR]: ") + named),
            qPrintable(window->statusBar()->currentMessage()));
        QTRY_COMPARE(connectButton->text(), QStringLiteral("Disconnected"));
        QVERIFY(connectButton->isChecked());
        QVERIFY(!bench.button(QStringLiteral("consoleStartStopButton"))->isEnabled());
    }

    void portErrorWithoutCloseIdentifiesAgainAfterTheCommandsDelay()
    {
        MainWindow *window = start();
        QVERIFY(bench.connectAndLoad());
        QVERIFY(waitUntil([&]() { return reads().size() >= 5 && panelEnabled(); }));
        QPointer<QWidget> view = controlTitled(QStringLiteral("Current"))->bigForm();
        const int before = bench.received().size();
        const qint64 reportedAt = bench.sim->elapsedMs();
        // What the link reports after a failed write: an error, the port left open.
        window->comPortError(QStringLiteral("Cannot send data to port: test"));
        QVERIFY(panelDisabled());
        QCOMPARE(console.find(QStringLiteral("COM [ERROR]: Cannot send data")).color, red());
        QCOMPARE(window->statusBar()->currentMessage(),
                 QStringLiteral("[ERROR]: Cannot send data to port: test"));
        QVERIFY(waitUntil([&]() { return bench.received().mid(before).contains("J0702"); }));
        for (const DeviceSimulator::ReceivedLine &line : bench.sim->receivedLines().mid(before)) {
            if (line.text == "J0702")
                QVERIFY(line.ms >= reportedAt + qint64(commandsDelayMs) - 1);
        }
        QVERIFY(
            waitUntil([&]() { return panelEnabled() && readsAfterIdentification(2).size() >= 5; }));
        QCOMPARE(console.count(loadedText), 1);
        QVERIFY(view);
        QVERIFY(bench.button(QStringLiteral("comPortConnectButton"))->text()
                != QStringLiteral("Disconnected"));
    }
};

QTEST_MAIN(tst_DeviceRecovery)
#include "tst_devicerecovery.moc"

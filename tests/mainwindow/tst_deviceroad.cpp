#include "devicedialoguetools.h"

#include <QStatusBar>

using namespace Harness;
using namespace DeviceDialogue;

namespace {
const QString unknownText = QStringLiteral("Unknown device connected, update to latest version");
const QString pickText = QStringLiteral("Please, select deivce model.");

// The sample's model list with a model of id 0 added, which is described too.
const QByteArray configWithModelZero = R"(<?xml version="1.0" encoding="UTF-8"?>
<Config>
    <CommonIDDevices>
        <CIDD id="0016">TLD-1500 Laser Diode Driver</CIDD>
        <CIDD id="0000">Bench supply</CIDD>
        <BaudRate value="115200"/>
    </CommonIDDevices>
    <Device id="0000" name="Bench supply">
        <Commands>
            <Command code="0100"/>
            <Command code="0200"/>
        </Commands>
    </Device>
</Config>
)";
const QByteArray configWithUnlistedModel = R"(<?xml version="1.0" encoding="UTF-8"?>
<Config>
    <CommonIDDevices>
        <CIDD id="0016">TLD-1500 Laser Diode Driver</CIDD>
        <BaudRate value="115200"/>
    </CommonIDDevices>
    <Device id="0022" name="Prototype">
        <Commands>
            <Command code="0100"/>
            <Command code="0200"/>
        </Commands>
        <ParamControls>
            <Param real="0100">Level</Param>
        </ParamControls>
    </Device>
</Config>
)";
} // namespace

// The dialogue with the simulated device: connect, identify, load, poll, and every way back to
// identification.
class tst_DeviceRoad : public QObject, public Session
{
    Q_OBJECT

private slots:
    void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }

    void init() { initSession(); }

    void cleanup() { cleanupSession(); }

    void connectIdentifiesLoadsAndPollsEveryRegisterOnceInCodeOrder()
    {
        start();
        bench.clickConnect();
        QVERIFY(bench.waitForConsole(loadedText));
        QCOMPARE(console.find(loadedText).color, yellow());
        QCOMPARE(console.find(QStringLiteral("<- K0702:0016")).color, green());
        const QStringList codes = codesOf(sampleLaserDriverId);
        QVERIFY(!codes.isEmpty());
        // Read requests only: the option check boxes are put back with set commands meanwhile.
        QVERIFY(waitUntil([&]() { return reads().size() >= 1 + codes.size(); }));
        const QList<QByteArray> lines = reads();
        QCOMPARE(bench.received().first(), QByteArray("J0702"));
        for (int i = 0; i < codes.size(); ++i)
            QCOMPARE(lines.at(1 + i), readOf(codes.at(i)));
        QCOMPARE(bench.child<QLabel>(QStringLiteral("devNameLabel"))->text(),
                 QStringLiteral("TLD-1500"));
    }

    void afterTheFirstPassOnlyDueRegistersArePolledPacedByTheCommandsDelay()
    {
        start();
        QVERIFY(bench.connectAndLoad());
        const QList<QPair<QString, int>> registers = registersOf(sampleLaserDriverId);
        const int n = registers.size();
        // 0800 has the interval 10: requested in the first pass and again ten passes later.
        QVERIFY(registers.contains(qMakePair(QStringLiteral("0800"), 10)));
        QVERIFY(waitUntil([&]() { return reads().count("J0800") >= 2; }, 30000));
        const QList<QByteArray> all = reads();

        QStringList everyPass;
        for (const auto &entry : registers) {
            if (entry.second == 1)
                everyPass << entry.first;
        }
        QVERIFY(everyPass.size() < n);
        // The second pass: only the registers due on every visit.
        for (int i = 0; i < everyPass.size(); ++i)
            QCOMPARE(all.at(1 + n + i), readOf(everyPass.at(i)));
        QCOMPARE(all.at(1 + n + everyPass.size()), readOf(everyPass.first()));

        const int first = all.indexOf("J0800");
        const int second = all.indexOf("J0800", first + 1);
        const QList<QByteArray> between = all.mid(first + 1, second - first - 1);
        QCOMPARE(between.count("J0100"), 10);
        QCOMPARE(between.count("J0101"), 0); // interval 20

        // Pacing: one read request follows the answer to the previous one after the commands
        // delay (set commands between them are left out: one queued alone goes out at once).
        const QList<DeviceSimulator::ReceivedLine> lines = bench.sim->receivedLines();
        int measured = 0;
        for (int i = 1; i < lines.size(); ++i) {
            if (!lines.at(i - 1).text.startsWith('J') || !lines.at(i).text.startsWith('J'))
                continue;
            const qint64 gap = lines.at(i).ms - lines.at(i - 1).ms;
            QVERIFY2(gap >= qint64(commandsDelayMs) - 1,
                     qPrintable(QStringLiteral("%1 ms before %2")
                                    .arg(gap)
                                    .arg(QString::fromLatin1(lines.at(i).text))));
            ++measured;
        }
        QVERIFY(measured > 100);
        // Nor held back: a chain that stalls goes on only after a time-out and another
        // identification, or not at all, and one paced much slower than the commands delay
        // does not get through ten passes within the wait above.
        QCOMPARE(console.count(timeoutText), 0);
        QCOMPARE(all.count("J0702"), 1);
    }

    void unknownModelOpensThePickerAndNothingIsPolledUntilAModelIsPicked()
    {
        bench.sim->setModelId(0x0115);
        MainWindow *window = start();
        bench.clickConnect();
        QVERIFY(bench.waitForConsole(pickText));
        QCOMPARE(console.find(pickText).color, yellow());
        SelectDeviceDialog *dialog = picker(window);
        QVERIFY(dialog);
        QCOMPARE(dialog->parent(), window);
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Select device dialog"));
        QComboBox *list = pickerList(window);
        QVERIFY(list);
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->itemText(0), QStringLiteral("TLD-1500 Laser Diode Driver"));
        QCOMPARE(list->currentIndex(), -1);
        QCOMPARE(bench.received(), QList<QByteArray>{"J0702"});
        QCOMPARE(console.count(loadedText), 0);

        list->setCurrentIndex(0);
        pickerButton(window, QDialogButtonBox::Ok)->click();
        QVERIFY(bench.waitForConsole(loadedText));
        QVERIFY(!dialog->isVisible());
        QVERIFY(bench.button(QStringLiteral("devSelectButton"))->isVisible());
        const QStringList codes = codesOf(sampleLaserDriverId);
        QVERIFY(waitUntil([&]() { return reads().size() >= 4; }));
        // The first line after the identification is the first register of the picked model.
        QCOMPARE(bench.received().mid(0, 4),
                 (QList<QByteArray>{"J0702", readOf(codes.at(0)), readOf(codes.at(1)),
                                    readOf(codes.at(2))}));
    }

    void unknownModelAnswerWhileAModelIsCurrentReEnables()
    {
        MainWindow *window = startWithThePickedModel();
        QVERIFY(console.count(loadedText) == 1);
        QVERIFY(waitUntil([&]() { return reads().size() >= 6 && panelEnabled(); }));
        QPointer<QWidget> view = controlTitled(QStringLiteral("Current"))->bigForm();

        // The identification typed in the console: the device still cannot tell its model, and
        // the model picked stays in use.
        bench.sendFromConsole(QStringLiteral("J0702"));
        QVERIFY(waitForConsoleCount(QStringLiteral("<- K0702:0115"), 2));
        QVERIFY(waitUntil([&]() { return readsAfterIdentification(2).size() >= 5; }));
        QVERIFY(!picker(window)->isVisible());
        QCOMPARE(console.count(pickText), 1);
        QCOMPARE(console.count(loadedText), 1);
        QVERIFY(view);

        // That re-enable remembered the id: the same id named after an 'E' reply re-enables too.
        bench.sim->setModelId(sampleLaserDriverId);
        bench.sim->errorOnNextRead(1);
        QVERIFY(bench.waitForConsole(QStringLiteral("<- K0702:0016")));
        QVERIFY(waitUntil([&]() { return readsAfterIdentification(3).size() >= 5; }));
        QCOMPARE(console.count(loadedText), 1);
        QVERIFY(view);
        QVERIFY(panelEnabled());
    }

    void pickerCancelledPollsNothingAndReconnectingAsksAgain()
    {
        bench.sim->setModelId(0x0115);
        MainWindow *window = start();
        bench.clickConnect();
        QTRY_VERIFY(picker(window)->isVisible());
        pickerButton(window, QDialogButtonBox::Cancel)->click();
        QTRY_VERIFY(!picker(window)->isVisible());
        // The device still cannot tell its model: the select button opens the picker again.
        QPushButton *select = bench.button(QStringLiteral("devSelectButton"));
        QVERIFY(select->isVisible());
        QTest::mouseClick(select, Qt::LeftButton);
        QTRY_VERIFY(picker(window)->isVisible());
        pickerButton(window, QDialogButtonBox::Cancel)->click();
        QTRY_VERIFY(!picker(window)->isVisible());
        bench.clickConnect();
        QTRY_COMPARE(bench.button(QStringLiteral("comPortConnectButton"))->text(),
                     QStringLiteral("Disconnected"));
        QCOMPARE(bench.received(), QList<QByteArray>{"J0702"});
        bench.clickConnect();
        QVERIFY(waitForConsoleCount(pickText, 2));
        QTRY_VERIFY(picker(window)->isVisible());
        QCOMPARE(bench.received(), (QList<QByteArray>{"J0702", "J0702"}));
        QCOMPARE(console.count(loadedText), 0);
    }

    void pickerConfirmedWithNothingSelectedKeepsPolling()
    {
        // A model that is described but not listed: the picker has no entry for it and opens
        // with nothing selected; confirming that must not stop the running panel.
        QVERIFY(installConfig(configWithUnlistedModel));
        bench.sim->setModelId(0x0022);
        MainWindow *window = start();
        QVERIFY(bench.connectAndLoad());
        QVERIFY(waitUntil([&]() { return reads().size() >= 4; }));
        QTest::mouseClick(bench.button(QStringLiteral("devSelectButton")), Qt::LeftButton);
        QTRY_VERIFY(picker(window)->isVisible());
        QCOMPARE(pickerList(window)->currentIndex(), -1);
        pickerButton(window, QDialogButtonBox::Ok)->click();
        QTRY_VERIFY(!picker(window)->isVisible());
        const int before = reads().size();
        QVERIFY(waitUntil([&]() { return reads().size() >= before + 4; }));
    }

    void listedModelWithIdZeroIsOfferedPreselected()
    {
        QVERIFY(installConfig(configWithModelZero));
        bench.sim->setModelId(0x0115);
        MainWindow *window = start();
        bench.clickConnect();
        QTRY_VERIFY(picker(window)->isVisible());
        QCOMPARE(pickerList(window)->currentIndex(), 1);
        QCOMPARE(pickerList(window)->currentText(), QStringLiteral("Bench supply"));
        pickerButton(window, QDialogButtonBox::Ok)->click();
        QVERIFY(bench.waitForConsole(loadedText));
        QVERIFY(waitUntil([&]() { return reads().size() >= 3; }));
        QCOMPARE(reads().mid(0, 3), (QList<QByteArray>{"J0702", "J0100", "J0200"}));
        QCOMPARE(bench.child<QLabel>(QStringLiteral("devNameLabel"))->text(),
                 QStringLiteral("Bench supply"));
    }

    void unknownModelIdIsReportedAndNothingPolled_data()
    {
        QTest::addColumn<int>("id");
        QTest::newRow("listed, not described") << int(listedButUndescribedId);
        QTest::newRow("not listed") << 0x0099;
    }

    void unknownModelIdIsReportedAndNothingPolled()
    {
        QFETCH(int, id);
        bench.sim->setModelId(quint16(id));
        MainWindow *window = start();
        bench.clickConnect();
        QVERIFY(bench.waitForConsole(unknownText));
        QCOMPARE(console.find(unknownText).color, red());
        QCOMPARE(window->statusBar()->currentMessage(), unknownText);
        QVERIFY(!picker(window)->isVisible());
        // The same answer again loads again, and fails again; nothing is polled meanwhile.
        bench.sendFromConsole(QStringLiteral("j0702"));
        QVERIFY(waitForConsoleCount(unknownText, 2));
        QCOMPARE(bench.received(), (QList<QByteArray>{"J0702", "J0702"}));
        QVERIFY(liveControls().isEmpty());

        // A model that is described loads and is polled.
        bench.sim->setModelId(sampleLaserDriverId);
        bench.sendFromConsole(QStringLiteral("J0702"));
        QVERIFY(bench.waitForConsole(loadedText));
        QVERIFY(waitUntil([&]() { return reads().size() >= 5; }));
        QCOMPARE(reads().at(3), readOf(codesOf(sampleLaserDriverId).first()));

        // And the unknown answer while a description is loaded empties the panel.
        QPointer<ParameterController> control = controlTitled(QStringLiteral("Current"));
        QVERIFY(control);
        bench.sim->setModelId(quint16(id));
        bench.sendFromConsole(QStringLiteral("J0702"));
        QVERIFY(waitForConsoleCount(unknownText, 3));
        QTRY_VERIFY(control.isNull());
        QVERIFY(liveControls().isEmpty());
        // Requests that were waiting in the link still go out after that answer (and are only
        // echoed); then nothing more.
        bench.sendFromConsole(QStringLiteral("J0702"));
        QVERIFY(waitForConsoleCount(unknownText, 4));
        letTimePass(10);
        QCOMPARE(readsAfterIdentification(5), QList<QByteArray>());
    }

    void autosendButtonAndNextCommand()
    {
        start();
        QVERIFY(bench.connectAndLoad());
        QPushButton *autosend = bench.button(QStringLiteral("consoleStartStopButton"));
        QPushButton *next = bench.button(QStringLiteral("consoleNextCommandButton"));
        QCOMPARE(autosend->text(), QStringLiteral("Stop autosend"));
        QVERIFY(autosend->isEnabled());
        QVERIFY(!next->isEnabled());

        // Stopped in the first pass, where every register is requested in turn.
        bool stopping = false;
        QObject context;
        connect(bench.sim.get(), &DeviceSimulator::lineReceived, &context,
                [&](const QByteArray &line) {
                    if (line != "J0300" || stopping)
                        return;
                    stopping = true;
                    QTimer::singleShot(0, autosend,
                                       [&]() { QTest::mouseClick(autosend, Qt::LeftButton); });
                });
        QTRY_COMPARE(autosend->text(), QStringLiteral("Start autosend"));
        QVERIFY(next->isEnabled());
        QVERIFY(waitUntilIdle());
        letTimePass(10);
        QVERIFY(waitUntilIdle());

        const QStringList codes = codesOf(sampleLaserDriverId);
        const int last = codes.indexOf(QString::fromLatin1(reads().last().mid(1)));
        QVERIFY(last >= codes.indexOf("0300"));
        const int before = bench.received().size();
        QTest::mouseClick(next, Qt::LeftButton);
        QVERIFY(bench.waitForReceivedCount(before + 1));
        // Requests that were waiting in the link when autosend went off were dropped (after a
        // load started by a reply two wait there at times).
        const int from = codes.indexOf(QString::fromLatin1(bench.received().last().mid(1)));
        QVERIFY2(from > last && from <= last + 3, bench.received().last().constData());
        QVERIFY(waitUntilIdle());
        for (int k = 1; k <= 2; ++k) {
            QTest::mouseClick(next, Qt::LeftButton);
            QVERIFY(bench.waitForReceivedCount(before + 1 + k));
            QCOMPARE(bench.received().last(), readOf(codes.at(from + k)));
            QVERIFY(waitUntilIdle());
        }
        letTimePass(10);
        QCOMPARE(bench.received().size(), before + 3);

        QTest::mouseClick(autosend, Qt::LeftButton);
        QCOMPARE(autosend->text(), QStringLiteral("Stop autosend"));
        QVERIFY(!next->isEnabled());
        QVERIFY(bench.waitForReceivedCount(before + 10));
        for (int k = 3; k < 9; ++k)
            QCOMPARE(bench.received().at(before + k), readOf(codes.at(from + k)));
    }

    void autosendSwitchedDuringTheCommandsDelayKeepsPolling_data()
    {
        QTest::addColumn<bool>("startAtOnce");
        QTest::newRow("stopped, started later") << false;
        QTest::newRow("stopped and started at once") << true;
    }

    void autosendSwitchedDuringTheCommandsDelayKeepsPolling()
    {
        QFETCH(bool, startAtOnce);
        start();
        QVERIFY(bench.connectAndLoad());
        QVERIFY(waitUntil([&]() { return reads().size() >= 10; }));
        QPushButton *autosend = bench.button(QStringLiteral("consoleStartStopButton"));
        // Right after a reply has been handled the next request waits out the commands delay.
        bool switched = false;
        console.onLine = [&](const ConsoleRecord::Line &line) {
            if (switched || !line.text.startsWith(QStringLiteral("<- K")))
                return;
            switched = true;
            QTimer::singleShot(0, autosend, [&]() {
                QTest::mouseClick(autosend, Qt::LeftButton);
                if (startAtOnce)
                    QTest::mouseClick(autosend, Qt::LeftButton);
            });
        };
        QVERIFY(waitUntil([&]() { return switched; }));
        console.onLine = nullptr;
        if (!startAtOnce) {
            QTRY_COMPARE(autosend->text(), QStringLiteral("Start autosend"));
            QVERIFY(waitUntilIdle());
            letTimePass(5);
            QVERIFY(waitUntilIdle());
            QTest::mouseClick(autosend, Qt::LeftButton);
        }
        QTRY_COMPARE(autosend->text(), QStringLiteral("Stop autosend"));
        const int before = bench.received().size();
        QVERIFY(bench.waitForReceivedCount(before + 20));
        QCOMPARE(console.count(timeoutText), 0);
        QCOMPARE(console.count(QStringLiteral("[Error]")), 0);
    }

    void sendDataToPortUpperCasesAndDropsWhileClosed()
    {
        start();
        QVERIFY(bench.child<QLineEdit>(QStringLiteral("comPortConsoleTextEdit"))->isEnabled());
        bench.sendFromConsole(QStringLiteral("j0100"));
        QCOMPARE(console.count(QStringLiteral("-> ")), 0);
        bench.clickConnect();
        QVERIFY(bench.waitForConsole(loadedText));
        QCOMPARE(bench.received().first(), QByteArray("J0702"));
        QVERIFY(!bench.received().contains("j0100"));

        bench.sendFromConsole(QStringLiteral("p0100 00ff"));
        QVERIFY(bench.waitForReceived("P0100 00FF"));
        QCOMPARE(bench.sim->registerValue(QStringLiteral("0100")), quint16(0x00ff));
        bench.sendFromConsole(QStringLiteral("j0999"));
        QVERIFY(bench.waitForReceived("J0999"));
        QVERIFY(bench.waitForConsole(QStringLiteral("-> J0999")));
    }
};

QTEST_MAIN(tst_DeviceRoad)
#include "tst_deviceroad.moc"

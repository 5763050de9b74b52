#include "devicedialoguetools.h"

#include "tests/support/linkinspector.h"

#include <QCheckBox>
#include <QDir>
#include <QSlider>

using namespace Harness;
using namespace DeviceDialogue;

// What the operator sends leaves in the order asked for, so the last click is the one that
// stays on the device; and however many lines the device sends, polling stays one chain.
class tst_SendingOrder : public QObject, public Session
{
    Q_OBJECT

    QObject context;

    // Read requests waiting in the link's queue (not the one on the line).
    int waitingReads() const
    {
        ComPort *link = MainWindowInspector::link(bench.window.get());
        int reads = 0;
        for (const QString &command : ComPortInspector(link).queue()) {
            if (!command.startsWith(QLatin1Char('P')))
                ++reads;
        }
        return reads;
    }

    // Set commands for the register `code` waiting in the link's queue.
    int waitingSetsFor(const QString &code) const
    {
        ComPort *link = MainWindowInspector::link(bench.window.get());
        const QString start = QLatin1Char('P') + code;
        int sets = 0;
        for (const QString &command : ComPortInspector(link).queue())
            sets += command.startsWith(start) ? 1 : 0;
        return sets;
    }

    // The panel of the sample laser driver, ready: the set-point at 1000 between the bounds 0
    // and 1500 (read back, so that a step goes as far as it may), the laser, the TEC and the
    // External modulation option off. The clicks of the tests below go through it.
    struct ReadyPanel
    {
        QPushButton *laser = nullptr;
        QPushButton *tec = nullptr;
        QCheckBox *modulation = nullptr; // External modulation, bit 0x0004 of 0700
        QCheckBox *trigger = nullptr;    // Internal trigger, bit 0x0008 of 0700
        ParameterController *current = nullptr;
        QSlider *slider = nullptr;
    };
    ReadyPanel panel;

    bool showReadyPanel()
    {
        bench.sim->setRegister(QStringLiteral("0101"), 0);
        bench.sim->setRegister(QStringLiteral("0102"), 1500);
        bench.sim->setRegister(QStringLiteral("0100"), 1000);
        start();
        if (!bench.connectAndLoad())
            return false;
        panel.laser = bench.button(QStringLiteral("laserButton"));
        panel.tec = bench.button(QStringLiteral("tecButton"));
        panel.modulation = bench.optionBox(QStringLiteral("External modulation"));
        panel.trigger = bench.optionBox(QStringLiteral("Internal trigger"));
        panel.current = controlTitled(QStringLiteral("Current"));
        if (!panel.modulation || !panel.trigger || !panel.current)
            return false;
        panel.slider = in<QSlider>(panel.current->bigForm(), "valueSlider");
        return waitUntil(
                   [&]() {
                       return panelEnabled() && panel.slider->value() == 1000
                              && panel.slider->minimum() == 0 && panel.slider->maximum() == 1500;
                   },
                   10000)
               && !panel.laser->isChecked() && !panel.tec->isChecked()
               && !panel.modulation->isChecked() && !panel.trigger->isChecked();
    }

    // One click of the operator's: 'L' the Laser button, 'T' the TEC button, 'S' a laser stop
    // typed, '+' or '-' a big step of the set-point, 'E' the External modulation box, 'I' the
    // Internal trigger box.
    void click(QChar which)
    {
        switch (which.toLatin1()) {
        case 'L':
            QTest::mouseClick(panel.laser, Qt::LeftButton);
            break;
        case 'T':
            QTest::mouseClick(panel.tec, Qt::LeftButton);
            break;
        case 'S':
            bench.sendFromConsole(QStringLiteral("P0700 0010"));
            break;
        case 'E':
            Bench::clickOption(panel.modulation);
            break;
        case 'I':
            Bench::clickOption(panel.trigger);
            break;
        default:
            QTest::mouseClick(in<QPushButton>(panel.current->bigForm(),
                                              which == '+' ? "plusButton" : "minusButton"),
                              Qt::LeftButton);
            break;
        }
    }

    // The set commands the device received from `from` on.
    QList<QByteArray> setsSince(int from) const
    {
        QList<QByteArray> found;
        for (const QByteArray &line : bench.received().mid(from)) {
            if (line.startsWith('P'))
                found << line;
        }
        return found;
    }

private slots:
    void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }

    void init() { initSession(); }

    void cleanup()
    {
        if (bench.sim)
            QObject::disconnect(bench.sim.get(), nullptr, &context, nullptr);
        cleanupSession();
    }

    // Clicks made 30 ms apart while a read request is out (its reply is slow) wait in the queue
    // together. Of the operator's commands for the same bits of a register only the last one
    // reaches the device (only the last can matter), and the earlier ones are not named; the
    // commands for other registers or other bits all arrive, in the order clicked. A stop
    // command goes next, and a start queued before it does not follow it (named).
    void quickClicksReachTheDeviceInTheirOrder_data()
    {
        QTest::addColumn<QString>("clicks");
        QTest::addColumn<QList<QByteArray>>("wire");
        QTest::addColumn<QStringList>("replaced"); // named as not sent, in place of a stop
        QTest::addColumn<QStringList>("silent");   // not sent, and not named

        QTest::newRow("laser on, off") << "LL" << QList<QByteArray>{"P0700 0010"}
                                       << QStringList{"P0700 0002"} << QStringList();
        QTest::newRow("laser off, on") << "SL" << QList<QByteArray>{"P0700 0010", "P0700 0002"}
                                       << QStringList() << QStringList();
        // The set-point stands at 1000 (10.00 mA); a big step is 10.
        QTest::newRow("set-point +, -, -")
            << "+--" << QList<QByteArray>{"P0100 03DE"} << QStringList()
            << QStringList{"P0100 03F2", "P0100 03E8"};
        QTest::newRow("set-point, laser and an option")
            << "+LE" << QList<QByteArray>{"P0100 03F2", "P0700 0002", "P0700 8004"} << QStringList()
            << QStringList();
        QTest::newRow("an option on, the laser on, the option off")
            << "ELE" << QList<QByteArray>{"P0700 0002", "P0700 4004"} << QStringList()
            << QStringList{"P0700 8004"};
        QTest::newRow("both options on, then one off")
            << "EIE" << QList<QByteArray>{"P0700 8008", "P0700 4004"} << QStringList()
            << QStringList{"P0700 8004"};
        // The stop is for the laser's bit: the option clicked before it still goes, after it.
        QTest::newRow("an option on, then a laser stop")
            << "ES" << QList<QByteArray>{"P0700 0010", "P0700 8004"} << QStringList()
            << QStringList();
        QTest::newRow("laser and TEC on, the laser off")
            << "LTL" << QList<QByteArray>{"P0700 0010", "P0A1A 0002"} << QStringList{"P0700 0002"}
            << QStringList();
    }

    void quickClicksReachTheDeviceInTheirOrder()
    {
        QFETCH(QString, clicks);
        QFETCH(QList<QByteArray>, wire);
        QFETCH(QStringList, replaced);
        QFETCH(QStringList, silent);
        QVERIFY(showReadyPanel());
        // The next read request is answered slowly; the clicks come while it is out.
        bool armed = true;
        int clicked = 0;
        QTimer spacing;
        spacing.setInterval(30);
        connect(&spacing, &QTimer::timeout, &context, [&]() {
            click(clicks.at(clicked));
            if (++clicked == clicks.size())
                spacing.stop();
        });
        connect(bench.sim.get(), &DeviceSimulator::lineReceived, &context,
                [&](const QByteArray &line) {
                    if (!armed || !line.startsWith('J'))
                        return;
                    armed = false;
                    // Long enough for every click to come while it is out, short of the
                    // link's one-second reply wait.
                    bench.sim->setReplyDelay(700);
                    click(clicks.at(clicked++));
                    spacing.start();
                });
        const int before = bench.received().size();
        QVERIFY(waitUntil([&]() { return clicked == clicks.size(); }, 10000));
        bench.sim->setReplyDelay(0);
        const int out = bench.received().mid(before).size();
        QVERIFY(waitUntil([&]() { return setsSince(before).size() >= wire.size(); }, 20000));
        // They waited together behind the slow request.
        QCOMPARE(out, 1);
        // Nothing else follows: a whole pass of polling comes after them.
        const int polled = reads().size();
        QVERIFY(waitUntil([&]() { return reads().size() >= polled + 12; }));
        QCOMPARE(setsSince(before), wire);
        for (const QString &command : replaced) {
            const QString report = QStringLiteral("Not sent: %1 (replaced by the stop command "
                                                  "P0700 0010)")
                                       .arg(command);
            QVERIFY2(console.count(report) == 1, qPrintable(report));
        }
        for (const QString &command : silent)
            QVERIFY2(console.count(QStringLiteral("Not sent: ") + command) == 0,
                     qPrintable(command));
        // The panel follows the device: the last click is what it shows.
        QTRY_COMPARE(int(panel.laser->isChecked()),
                     int(bench.sim->registerValue(DeviceSimulator::laserStateCode)
                         & DeviceSimulator::runningBit)
                         ? 1
                         : 0);
        QCOMPARE(panel.laser->isChecked(),
                 wire.lastIndexOf("P0700 0002") > wire.lastIndexOf("P0700 0010"));
        QTRY_COMPARE(panel.modulation->isChecked(), wire.contains("P0700 8004"));
        QTRY_COMPARE(panel.slider->value(), int(bench.sim->registerValue(QStringLiteral("0100"))));
        const int setPoint = clicks.count('+') * 10 - clicks.count('-') * 10 + 1000;
        QCOMPARE(panel.slider->value(), setPoint);
    }

    // Clicks on '+' and '-' faster than the device takes commands (ten a second, one command
    // each 200 ms or more): of the set-point's commands only the one on its way and the last
    // one are left once the clicking ends, so the device follows the last click at once instead
    // of working off a backlog; the commands that gave way are the operator's own and are not
    // named. Checked after every click: never more than one of them waits.
    void quickClicksLeaveNoBacklog()
    {
        QVERIFY(showReadyPanel());
        globalAppSettings.setComCommandsDelay(200);
        const QString clicks = QString(30, QLatin1Char('+')) + QString(10, QLatin1Char('-'));
        const int before = bench.received().size();
        int clicked = 0;
        int mostWaiting = 0;
        QTimer spacing;
        spacing.setInterval(100);
        connect(&spacing, &QTimer::timeout, &context, [&]() {
            click(clicks.at(clicked));
            mostWaiting = qMax(mostWaiting, waitingSetsFor(QStringLiteral("0100")));
            if (++clicked == clicks.size())
                spacing.stop();
        });
        spacing.start();
        QVERIFY(waitUntil([&]() { return clicked == clicks.size(); }, 60000));
        const int afterClicks = bench.received().size();
        // 1000 + 30 big steps - 10 big steps: 1200.
        QVERIFY(
            waitUntil([&]() { return bench.sim->registerValue(QStringLiteral("0100")) == 1200; }));
        QVERIFY2(mostWaiting <= 1, qPrintable(QString::number(mostWaiting)));
        QList<QByteArray> late;
        for (const QByteArray &line : bench.received().mid(afterClicks)) {
            if (line.startsWith("P0100"))
                late << line;
        }
        QVERIFY2(late.size() <= 2, late.join(' ').constData());
        // The last one reached the device after the last click (it waited behind the one on
        // its way) or at once; either way it is the last that arrived.
        QByteArray lastSet;
        for (const QByteArray &line : setsSince(before)) {
            if (line.startsWith("P0100"))
                lastSet = line;
        }
        QCOMPARE(lastSet, QByteArray("P0100 04B0"));
        QCOMPARE(console.count(QStringLiteral("Not sent: P0100")), 0);
    }

    // The operator clicks while a read of the control's register is out and slow (autosend off,
    // so nothing else is asked meanwhile); its reply, asked before the command was written,
    // comes before the command goes out and must not move the control back. The second click
    // then means what the operator saw, and the last click wins on the wire and on the control.
    void aReplyAskedBeforeAClickDoesNotMoveItsControlBack_data()
    {
        QTest::addColumn<QString>("clicks"); // the first and the second click, as click() reads
        QTest::addColumn<QString>("code");
        QTest::addColumn<QList<QByteArray>>("wire"); // the set commands that reach the device
        QTest::addColumn<int>("last");               // then: its running bit, bit or value
        QTest::addColumn<QString>("replaced");       // named as not sent, replaced by a stop

        // The laser is off: on, then off. The stop command takes the start's place.
        QTest::newRow("laser on, off")
            << "LL"
            << "0700" << QList<QByteArray>{"P0700 0010"} << 0 << "P0700 0002";
        QTest::newRow("TEC on, off")
            << "TT"
            << "0A1A" << QList<QByteArray>{"P0A1A 0010"} << 0 << "P0A1A 0002";
        // The option is off: on, then off; the off takes the on's place.
        QTest::newRow("option on, off")
            << "EE"
            << "0700" << QList<QByteArray>{"P0700 4004"} << 0 << QString();
        // The set-point stands at 1000 (100.0 mA); a big step is 10: +, then - from what shows.
        // The device's value has moved to 1005 meanwhile (its own panel), which the reply to
        // the read asked before the click tells.
        QTest::newRow("set-point +, -")
            << "+-"
            << "0100" << QList<QByteArray>{"P0100 03E8"} << 1000 << QString();
    }

    void aReplyAskedBeforeAClickDoesNotMoveItsControlBack()
    {
        QFETCH(QString, clicks);
        QFETCH(QString, code);
        QFETCH(QList<QByteArray>, wire);
        QFETCH(int, last);
        QFETCH(QString, replaced);
        // The window's own restore of the kept check boxes sends nothing of its own here.
        globalAppSettings.setKeepCheckboxesFlag(false);
        QVERIFY(showReadyPanel());
        bench.stopAutosend();
        QVERIFY(waitUntilIdle());
        if (clicks == "+-")
            bench.sim->setRegister(QStringLiteral("0100"), 1005);
        // The commands wait long enough behind the reply for the second click to come first.
        globalAppSettings.setComCommandsDelay(400);
        bench.sim->setReplyDelay(300);

        // What the control shows now: checked, or the set-point on show.
        auto shown = [&]() {
            switch (clicks.at(0).toLatin1()) {
            case 'L':
                return int(panel.laser->isChecked());
            case 'T':
                return int(panel.tec->isChecked());
            case 'E':
                return int(panel.modulation->isChecked());
            default:
                return panel.slider->value();
            }
        };
        const int before = bench.received().size();
        bench.sendFromConsole(QStringLiteral("J") + code);
        QVERIFY(waitUntil(
            [&]() { return bench.received().mid(before).contains(("J" + code).toLatin1()); }));
        click(clicks.at(0));
        const int asked = shown();
        QCOMPARE(asked, clicks == "+-" ? 1010 : 1);
        // Once the reply to the read asked before the click is in, the control still shows the
        // click; the second click comes then, while the first command waits.
        int shownAfterReply = -1;
        console.onLine = [&](const ConsoleRecord::Line &line) {
            if (shownAfterReply >= 0 || !line.text.startsWith("<- K" + code))
                return;
            shownAfterReply = shown();
            QTimer::singleShot(0, &context, [&]() { click(clicks.at(1)); });
        };
        QVERIFY(waitUntil([&]() { return shownAfterReply >= 0; }));
        QCOMPARE(shownAfterReply, asked);
        QVERIFY(waitUntil([&]() { return setsSince(before).size() >= wire.size(); }));
        bench.sim->setReplyDelay(0);
        letTimePass(30);
        QCOMPARE(setsSince(before), wire);
        if (!replaced.isEmpty()) {
            const QString report = QStringLiteral("Not sent: %1 (replaced by the stop command %2)")
                                       .arg(replaced, QString::fromLatin1(wire.last()));
            QVERIFY2(console.count(report) == 1, qPrintable(report));
        }
        QCOMPARE(console.count(QStringLiteral("Not sent: P0700 8004")), 0);
        QCOMPARE(console.count(QStringLiteral("Not sent: P0100")), 0);
        const quint16 value = bench.sim->registerValue(code);
        const int held = clicks == "+-"   ? int(value)
                         : clicks == "EE" ? int(value & 0x0004)
                                          : int(value & DeviceSimulator::runningBit);
        QCOMPARE(held, last);
        // A read made after the commands: the device's state stands, and it is the last click.
        QVERIFY(bench.request(code));
        QTRY_COMPARE(shown(), clicks == "+-" ? last : int(last != 0));
    }

    // A description asks for a long pause after a stop command: seconds, or minutes or weeks,
    // which the window takes as 5000 ms. The laser and the TEC run; the operator stops the
    // laser and, 0.3 s later, during its pause, the TEC: the TEC stop command waits the whole
    // pause and the commands delay after the laser's (a device that ignores commands during its
    // pause would lose it sooner); the TEC button does not show the TEC
    // off until its stop command has gone out, and polling goes on.
    void aStopCommandWaitsTheWholePauseAfterTheOneBefore_data()
    {
        QTest::addColumn<QByteArray>("pause");
        QTest::addColumn<int>("taken");
        QTest::newRow("3 s") << QByteArray("3000") << 3000;
        QTest::newRow("10 minutes") << QByteArray("600000") << 5000;
        QTest::newRow("2^31 ms") << QByteArray("2147483648") << 5000;
        QTest::newRow("2^32 - 1 ms") << QByteArray("4294967295") << 5000;
    }

    void aStopCommandWaitsTheWholePauseAfterTheOneBefore()
    {
        QFETCH(QByteArray, pause);
        QFETCH(int, taken);
        QByteArray xml = readFile(sampleConfigPath());
        QVERIFY(xml.contains("stopCommandDelayMs=\"700\""));
        xml.replace("stopCommandDelayMs=\"700\"", "stopCommandDelayMs=\"" + pause + "\"");
        QVERIFY(installConfig(xml));
        bench.sim->setRegister(DeviceSimulator::laserStateCode, DeviceSimulator::runningBit);
        bench.sim->setRegister(DeviceSimulator::tecStateCode, DeviceSimulator::runningBit);
        start();
        QVERIFY(bench.connectAndLoad());
        QPushButton *laser = bench.button(QStringLiteral("laserButton"));
        QPushButton *tec = bench.button(QStringLiteral("tecButton"));
        QVERIFY(
            waitUntil([&]() { return panelEnabled() && laser->isChecked() && tec->isChecked(); }));

        // The TEC button as it showed while its stop command had not reached the device.
        bool tecShownOffEarly = false;
        bool clicked = false;
        connect(
            bench.sim.get(), &DeviceSimulator::lineReceived, &context, [&](const QByteArray &line) {
                if (line == "P0A1A 0010")
                    return;
                if (clicked && !tec->isChecked()
                    && !bench.received().contains(QByteArray("P0A1A 0010")))
                    tecShownOffEarly = true;
                if (line != "P0700 0010")
                    return;
                // The operator's second click, 0.3 s after the first stop command.
                QTimer::singleShot(300, &context, [&]() {
                    clicked = true;
                    QTest::mouseClick(tec, Qt::LeftButton);
                    if (!tec->isChecked() && !bench.received().contains(QByteArray("P0A1A 0010")))
                        tecShownOffEarly = true;
                });
            });
        QTest::mouseClick(laser, Qt::LeftButton);
        QVERIFY(bench.waitForReceived("P0700 0010"));
        QVERIFY(waitUntil([&]() { return clicked; }));
        QVERIFY(bench.waitForReceived("P0A1A 0010", patienceMs + taken));
        QVERIFY(!tecShownOffEarly);
        QVERIFY(!(bench.sim->registerValue(DeviceSimulator::tecStateCode)
                  & DeviceSimulator::runningBit));
        qint64 first = -1;
        qint64 second = -1;
        for (const DeviceSimulator::ReceivedLine &line : bench.sim->receivedLines()) {
            if (line.text == "P0700 0010")
                first = line.ms;
            else if (line.text == "P0A1A 0010")
                second = line.ms;
        }
        // A time stamp is taken when the simulator reads the line, up to a turn of its event
        // loop after the write: 5 ms are allowed for it.
        QVERIFY2(second - first >= taken + int(commandsDelayMs) - 5,
                 qPrintable(QString::number(second - first)));
        // Polling goes on, and both buttons show what the device says.
        const int mark = reads().size();
        QVERIFY(waitUntil([&]() { return reads().size() >= mark + 5; }));
        QTRY_VERIFY(!laser->isChecked() && !tec->isChecked());
    }

    // Writes a settings file of model 0016 with the given lines below its DEVICE line and has the
    // window read it. Returns how many lines the device had received just before the reading
    // began, or -1 where the file could not be written.
    int readSettingsFileOf(const QByteArray &lines)
    {
        const QString path = QDir::current().absoluteFilePath(QStringLiteral("many.zvt"));
        if (!writeFile(path, "DEVICE:0016\n" + lines))
            return -1;
        const int before = bench.received().size();
        QMetaObject::invokeMethod(bench.window.get(), "readSettingsFile", Q_ARG(QString, path));
        return before;
    }

    // A settings file of 1000 lines for the set-point waits in the queue while the laser runs,
    // the file's own line for register 0700 at its end. The operator clicks the Laser button:
    // the stop command goes next, behind only the command on the line, and the file's line for
    // register 0700 does not follow it; it is named. (A "laser on" that the operator asks while
    // the file loads goes out ahead of the file's lines, so it no longer waits there for the stop
    // to take its place; quickClicksReachTheDeviceInTheirOrder has the stop replacing it.)
    // Meanwhile the file's lines go out with read requests between them, so the laser and TEC
    // states are read while it loads.
    void aStopCommandGoesAheadOfASettingsFile()
    {
        bench.sim->setRegister(DeviceSimulator::laserStateCode, DeviceSimulator::runningBit);
        start();
        QVERIFY(bench.connectAndLoad());
        QPushButton *laser = bench.button(QStringLiteral("laserButton"));
        QVERIFY(waitUntil([&]() { return panelEnabled() && laser->isChecked(); }));

        const int before
            = readSettingsFileOf(QByteArray("0100:03E8\n").repeated(1000) + "0700:8008\n");
        QVERIFY(before >= 0);
        // Some of the file's lines go out first, the laser state is read between them.
        QVERIFY(waitUntil([&]() {
            const QList<QByteArray> out = bench.received().mid(before);
            return out.count("P0100 03E8") >= 30 && out.contains("J0700") && out.contains("J0A1A");
        }));
        const int clicked = bench.received().size();
        QTest::mouseClick(laser, Qt::LeftButton);
        QVERIFY(bench.waitForReceived("P0700 0010"));
        const QList<QByteArray> after = bench.received().mid(clicked);
        QVERIFY2(after.indexOf("P0700 0010") <= 1, after.join(' ').left(200).constData());
        QTRY_VERIFY_WITH_TIMEOUT(!laser->isChecked(), 20000);
        QVERIFY(!(bench.sim->registerValue(DeviceSimulator::laserStateCode)
                  & DeviceSimulator::runningBit));
        const QString report
            = QStringLiteral("Not sent: P0700 8008 (replaced by the stop command P0700 0010)");
        QVERIFY2(console.count(report) == 1, qPrintable(report));
        // The file goes on loading; the laser stays off.
        const int mark = bench.received().size();
        QVERIFY(waitUntil([&]() { return bench.received().mid(mark).count("P0100 03E8") >= 30; }));
        QVERIFY(!bench.received().mid(clicked).contains("P0700 0002"));
        QVERIFY(!bench.received().mid(clicked).contains("P0700 8008"));
        QVERIFY(!(bench.sim->registerValue(DeviceSimulator::laserStateCode)
                  & DeviceSimulator::runningBit));
    }

    // Lines the device received from `from` on that start with the register's set command.
    QList<QByteArray> setCommandsOf(const QString &code, int from) const
    {
        QList<QByteArray> found;
        const QByteArray prefix = "P" + code.toLatin1() + " ";
        for (const QByteArray &line : bench.received().mid(from)) {
            if (line.startsWith(prefix))
                found << line;
        }
        return found;
    }

    // A settings file of 300 value lines (0100, 0200, 0300 in turn, then an option line for
    // 0700) is being sent at a commands delay of 50 ms, with the laser off. The operator clicks
    // the Laser button, then types a set command for 0100. Each reaches the device behind only
    // the line on the wire and the read request that goes between two set commands, not behind
    // the file's lines. The file's lines for the same register and bits still waiting are named
    // as not sent, replaced by the operator's command, and none of them follows it; the file's
    // other lines still arrive, in the file's order, its option line for 0700 among them (the
    // laser's running bit is not the option's).
    void anOperatorsCommandGoesAheadOfASettingsFile()
    {
        const int delay = 50;
        globalAppSettings.setComCommandsDelay(delay);
        // Laser off, both option bits set as the window wants them: it corrects none.
        bench.sim->setRegister(DeviceSimulator::laserStateCode, 0x000C);
        start();
        QVERIFY(bench.connectAndLoad());
        QPushButton *laser = bench.button(QStringLiteral("laserButton"));
        QVERIFY(waitUntil([&]() { return panelEnabled() && !laser->isChecked(); }));

        const QStringList codes{"0100", "0200", "0300"};
        QHash<QString, QList<QByteArray>> fileLines;
        QByteArray file;
        for (int i = 0; i < 300; ++i) {
            const QString code = codes.at(i % 3);
            const QString value = QStringLiteral("%1").arg(i + 1, 4, 16, QChar('0')).toUpper();
            file += QStringLiteral("%1:%2\n").arg(code, value).toLatin1();
            fileLines[code] << QStringLiteral("P%1 %2").arg(code, value).toLatin1();
        }
        file += "0700:4008\n";
        const int before = readSettingsFileOf(file);
        QVERIFY(before >= 0);
        QVERIFY(waitUntil([&]() { return setCommandsOf("0200", before).size() >= 5; }));

        // The click: "laser on" goes next but for the line on the wire and one read request.
        const int clicked = bench.received().size();
        QTest::mouseClick(laser, Qt::LeftButton);
        QVERIFY(bench.waitForReceived("P0700 0002"));
        const QList<QByteArray> afterClick = bench.received().mid(clicked);
        QVERIFY2(afterClick.indexOf("P0700 0002") <= 2, afterClick.mid(0, 8).join(' ').constData());

        // The typed command: the same.
        const int typed = bench.received().size();
        const int sent0100 = setCommandsOf("0100", before).size();
        bench.sendFromConsole(QStringLiteral("p0100 01f4"));
        QVERIFY(bench.waitForReceived("P0100 01F4"));
        const QList<QByteArray> afterTyping = bench.received().mid(typed);
        QVERIFY2(afterTyping.indexOf("P0100 01F4") <= 2,
                 afterTyping.mid(0, 8).join(' ').constData());

        // The rest of the file: 0200 and 0300 whole and in order; of 0100 only what went out
        // before the typed command, and then that command alone.
        const int remaining = 300 - setCommandsOf("0200", before).size() * 2;
        QVERIFY(waitUntil(
            [&]() {
                return setCommandsOf("0200", before) == fileLines.value("0200")
                       && setCommandsOf("0300", before) == fileLines.value("0300");
            },
            patienceMs + remaining * 10 * delay));
        QList<QByteArray> expected0100 = fileLines.value("0100").mid(0, sent0100);
        expected0100 << "P0100 01F4";
        QCOMPARE(setCommandsOf("0100", before).mid(0, sent0100), expected0100.mid(0, sent0100));
        QVERIFY(setCommandsOf("0100", before).size() <= sent0100 + 2);
        QCOMPARE(setCommandsOf("0100", before).last(), QByteArray("P0100 01F4"));
        QVERIFY(waitUntil([&]() { return setCommandsOf("0700", before).size() >= 2; }));
        QCOMPARE(setCommandsOf("0700", before), (QList<QByteArray>{"P0700 0002", "P0700 4008"}));
        QCOMPARE(console.count(QStringLiteral("Not sent: P0700")), 0);
        QCOMPARE(bench.sim->registerValue(QStringLiteral("0100")), quint16(0x01F4));
        QVERIFY(bench.sim->registerValue(DeviceSimulator::laserStateCode)
                & DeviceSimulator::runningBit);
        QTRY_VERIFY_WITH_TIMEOUT(laser->isChecked(), patienceMs);

        // Every 0100 line of the file that did not go out is named: the first ones each on a
        // line of its own, the rest counted.
        const int notSent
            = fileLines.value("0100").size() - (setCommandsOf("0100", before).size() - 1);
        const QString reason = QStringLiteral("(replaced by the operator's command P0100 01F4)");
        int named = 0;
        int counted = 0;
        const QRegularExpression more(
            QStringLiteral("^Not sent: (\\d+) more set commands for the registers 0100 ")
            + QRegularExpression::escape(reason));
        for (const ConsoleRecord::Line &line : console.lines) {
            if (line.text.startsWith(QStringLiteral("Not sent: P0100 "))
                && line.text.contains(reason))
                ++named;
            const QRegularExpressionMatch match = more.match(line.text);
            if (match.hasMatch())
                counted += match.captured(1).toInt();
        }
        QCOMPARE(named + counted, notSent);
    }

    // A settings file in the program's own saved form (its value lines, then one line for each
    // option of register 0700, both on) is being sent when the operator clicks, a moment after
    // the load: the Laser button (the laser's running bit), or the Internal trigger box (its
    // option, which the device has on: the click turns it off). The click goes out at once; of
    // the file's lines only the one for the same bits gives way (named), and every other line
    // still arrives in the file's order.
    void aClickTakesTheFileLineOfItsBitsOnly_data()
    {
        QTest::addColumn<QChar>("clicked"); // as click() reads it
        QTest::addColumn<QByteArray>("asked");
        QTest::addColumn<QList<QByteArray>>("options"); // the file's option lines that arrive
        QTest::addColumn<QString>("replaced");          // the file's line named as not sent

        QTest::newRow("Laser") << QChar('L') << QByteArray("P0700 0002")
                               << QList<QByteArray>{"P0700 8004", "P0700 8008"} << QString();
        QTest::newRow("Internal trigger")
            << QChar('I') << QByteArray("P0700 4008") << QList<QByteArray>{"P0700 8004"}
            << QStringLiteral("Not sent: P0700 8008 (replaced by the operator's command "
                              "P0700 4008)");
    }

    void aClickTakesTheFileLineOfItsBitsOnly()
    {
        QFETCH(QChar, clicked);
        QFETCH(QByteArray, asked);
        QFETCH(QList<QByteArray>, options);
        QFETCH(QString, replaced);
        const int delay = 50;
        globalAppSettings.setComCommandsDelay(delay);
        globalAppSettings.setKeepCheckboxesFlag(false);
        // The laser off, both options on.
        bench.sim->setRegister(DeviceSimulator::laserStateCode, 0x000C);
        start();
        QVERIFY(bench.connectAndLoad());
        QPushButton *laser = bench.button(QStringLiteral("laserButton"));
        QCheckBox *trigger = bench.optionBox(QStringLiteral("Internal trigger"));
        QVERIFY(trigger);
        QVERIFY(waitUntil([&]() { return panelEnabled() && trigger->isChecked(); }));

        QByteArray file;
        QList<QByteArray> values;
        for (int i = 0; i < 40; ++i) {
            const QByteArray code = i % 2 ? "0200" : "0300";
            const QByteArray value = QByteArray::number(i + 1, 16).rightJustified(4, '0').toUpper();
            file += code + ":" + value + "\n";
            values << "P" + code + " " + value;
        }
        file += "0700:8004\n0700:8008\n";
        const int before = readSettingsFileOf(file);
        QVERIFY(before >= 0);
        QVERIFY(waitUntil([&]() { return setsSince(before).size() >= 5; }));
        const int clickedAt = bench.received().size();
        if (clicked == 'L')
            QTest::mouseClick(laser, Qt::LeftButton);
        else
            Bench::clickOption(trigger);
        QVERIFY(bench.waitForReceived(asked));
        const QList<QByteArray> afterClick = bench.received().mid(clickedAt);
        QVERIFY2(afterClick.indexOf(asked) <= 2, afterClick.mid(0, 8).join(' ').constData());
        // Every other line of the file, in its order.
        QList<QByteArray> expected = values + options;
        QVERIFY(waitUntil(
            [&]() {
                QList<QByteArray> sent = setsSince(before);
                sent.removeAll(asked);
                return sent.size() >= expected.size();
            },
            patienceMs + 100 * delay));
        QList<QByteArray> sent = setsSince(before);
        QCOMPARE(sent.count(asked), 1);
        sent.removeAll(asked);
        QCOMPARE(sent, expected);
        if (replaced.isEmpty()) {
            QCOMPARE(console.count(QStringLiteral("Not sent:")), 0);
        } else {
            QCOMPARE(console.count(replaced), 1);
            QCOMPARE(console.count(QStringLiteral("Not sent:")), 1);
        }
        const quint16 state = bench.sim->registerValue(DeviceSimulator::laserStateCode);
        QCOMPARE(state & 0x0004, 0x0004);
        QCOMPARE(state & 0x0008, clicked == 'I' ? 0 : 0x0008);
        QCOMPARE(state & DeviceSimulator::runningBit,
                 clicked == 'L' ? DeviceSimulator::runningBit : 0);
    }

    // "Keep checkboxes" is on and the check-box file holds option states from before; the
    // device has both options off. The window's restore of those states is its own act, older
    // than anything the operator does: an option the operator clicked, or a settings file set,
    // since the panel appeared is not restored, the operator's last click wins, and the restore
    // takes the place of no other command (a file's line for another option is not named as
    // replaced).
    void theKeptOptionStatesGiveWayToTheOperator_data()
    {
        QTest::addColumn<int>("kept");               // the check-box file's value for 0700
        QTest::addColumn<QString>("clicks");         // as click() reads them, right after the load
        QTest::addColumn<bool>("file");              // a settings file ending with "0700:8004" too
        QTest::addColumn<QList<QByteArray>>("wire"); // the set commands of 0700
        QTest::addColumn<int>("state");              // 0700's option bits at the end

        QTest::newRow("a click on, kept off")
            << 0x0008 << "E" << false << QList<QByteArray>{"P0700 8004", "P0700 8008"} << 0x000C;
        QTest::newRow("clicks on and off, kept on")
            << 0x000C << "EE" << false << QList<QByteArray>{"P0700 4004", "P0700 8008"} << 0x0008;
        QTest::newRow("a settings file's line for another option")
            << 0x0008 << "" << true << QList<QByteArray>{"P0700 8008", "P0700 8004"} << 0x000C;
    }

    void theKeptOptionStatesGiveWayToTheOperator()
    {
        QFETCH(int, kept);
        QFETCH(QString, clicks);
        QFETCH(bool, file);
        QFETCH(QList<QByteArray>, wire);
        QFETCH(int, state);
        QVERIFY(QDir().mkpath(QStringLiteral("cfgs")));
        QVERIFY(writeFile(QStringLiteral("cfgs/checkboxes_16.cfg"),
                          QByteArray("0700:") + QByteArray::number(kept) + "\n"));
        globalAppSettings.setKeepCheckboxesFlag(true);
        bench.sim->setRegister(DeviceSimulator::laserStateCode, 0);
        start();
        QCheckBox *modulation = nullptr;
        int before = -1;
        // Right after the panel appears, before the first reply for 0700.
        console.onLine = [&](const ConsoleRecord::Line &line) {
            if (before >= 0 || !line.text.startsWith(loadedText))
                return;
            before = bench.received().size();
            QTimer::singleShot(0, &context, [&]() {
                modulation = bench.optionBox(QStringLiteral("External modulation"));
                panel.modulation = modulation;
                for (const QChar which : clicks)
                    click(which);
                if (file)
                    readSettingsFileOf(QByteArray("0200:0001\n").repeated(30) + "0700:8004\n");
            });
        };
        bench.clickConnect();
        QVERIFY(waitUntil([&]() { return modulation; }));
        QVERIFY(waitUntil([&]() { return setCommandsOf("0700", before).size() >= wire.size(); },
                          patienceMs + 100 * int(commandsDelayMs)));
        // A whole pass of polling after them: nothing more for 0700.
        const int polled = reads().size();
        QVERIFY(waitUntil([&]() { return reads().size() >= polled + 12; }));
        QCOMPARE(setCommandsOf("0700", before), wire);
        QCOMPARE(bench.sim->registerValue(DeviceSimulator::laserStateCode) & 0x000C, state);
        QTRY_COMPARE(modulation->isChecked(), (state & 0x0004) != 0);
        QCOMPARE(console.count(QStringLiteral("Not sent:")), 0);
    }

    // A settings file's lines wait through identification after identification (the device
    // rejects one polled register with 'E' each time): they are named as waiting once, when they
    // start to wait, not again at each identification.
    void aWaitingFileIsNamedOnce()
    {
        start();
        QVERIFY(bench.connectAndLoad());
        QVERIFY(waitUntil([&]() { return panelEnabled(); }));
        bench.sim->setRejectedRegisters({QStringLiteral("0800")});
        const int before = readSettingsFileOf(QByteArray("0100:03E8\n").repeated(300));
        QVERIFY(before >= 0);
        QVERIFY(waitUntil([&]() { return bench.received().mid(before).count("J0702") >= 4; },
                          patienceMs * 3));
        const QString waits
            = QStringLiteral("P0100 03E8 waits until the device has named its model");
        const QString moreWait
            = QStringLiteral("more set commands wait until the device has named");
        QVERIFY(console.count(waits) >= 1);
        QVERIFY2(console.count(waits) <= 20, qPrintable(QString::number(console.count(waits))));
        QVERIFY2(console.count(moreWait) <= 1,
                 qPrintable(QString::number(console.count(moreWait))));
        // The file goes on loading all the same.
        bench.sim->setRejectedRegisters({});
        QVERIFY(waitUntil([&]() { return bench.received().mid(before).count("P0100 03E8") == 300; },
                          patienceMs * 3));
    }

    // The device falls silent while a settings file's 1000 lines wait: every line not sent is
    // named, the first ones each on a line of its own and the rest counted on one, so that the
    // console is not flooded. A command the operator typed after the file was loaded is named on
    // a line of its own, never lost in the count of the file's lines.
    void aSettingsFileNotSentIsNamedInAFewLines()
    {
        start();
        QVERIFY(bench.connectAndLoad());
        QVERIFY(waitUntil([&]() { return panelEnabled(); }));
        const int before = readSettingsFileOf(QByteArray("0100:03E8\n").repeated(1000));
        QVERIFY(before >= 0);
        QVERIFY(
            waitUntil([&]() { return bench.received().mid(before).count("P0100 03E8") >= 10; }));
        bench.sim->setSilent(true);
        bench.sendFromConsole(QStringLiteral("P0200 0123"));
        QVERIFY(bench.waitForConsole(timeoutText));
        const QString named = QStringLiteral("Not sent: P0100 03E8 (the device did not answer)");
        const QRegularExpression counted(
            QStringLiteral("^Not sent: (\\d+) more set commands for the registers 0100 \\(the "
                           "device did not answer\\)"));
        QVERIFY(waitUntil([&]() {
            for (const ConsoleRecord::Line &line : console.lines) {
                if (counted.match(line.text).hasMatch())
                    return true;
            }
            return false;
        }));
        int more = 0;
        for (const ConsoleRecord::Line &line : console.lines) {
            const QRegularExpressionMatch match = counted.match(line.text);
            if (match.hasMatch()) {
                more += match.captured(1).toInt();
                QCOMPARE(line.color, red());
            }
        }
        const int sent = bench.received().mid(before).count("P0100 03E8");
        QVERIFY(console.count(named) <= 20);
        QCOMPARE(console.count(named) + more, 1000 - sent);
        // The typed command went out before the silence, or it is named.
        QCOMPARE(console.count(QStringLiteral("Not sent: P0200 0123 (the device did not answer)")),
                 bench.received().contains("P0200 0123") ? 0 : 1);
        // None of them goes out later.
        letTimePass(20);
        QCOMPARE(bench.received().mid(before).count("P0100 03E8"), sent);
    }

    // A device that floods the line with unasked lines while it is being identified (it
    // answers everything else with 'E', so the identification never ends): one identification
    // request waits or is on the line at a time, they keep the commands delay between them, and
    // a stop command typed meanwhile reaches the device.
    void aFloodOfLinesAsksForTheModelOnceADelay()
    {
        const int delay = 150;
        globalAppSettings.setComCommandsDelay(delay);
        start();
        QVERIFY(bench.connectAndLoad());
        bench.sim->setUnknownRegisterReply(DeviceSimulator::UnknownRegisterReply::Error);
        bench.sim->setRejectedRegisters(bench.sim->registerCodes());
        QVERIFY(waitForConsoleCount(QStringLiteral("<- E"), 3));

        QTimer flood;
        connect(&flood, &QTimer::timeout, &context,
                [&]() { bench.sim->send(DeviceSimulator::valueReply(QStringLiteral("0800"), 1)); });
        int mostWaiting = 0;
        QTimer sampling;
        connect(&sampling, &QTimer::timeout, &context, [&]() {
            ComPort *link = MainWindowInspector::link(bench.window.get());
            mostWaiting = qMax(
                mostWaiting, int(ComPortInspector(link).queue().count(QStringLiteral("J0702\r"))));
        });
        const qint64 begun = bench.sim->elapsedMs();
        const int asked = bench.received().count("J0702");
        flood.start(1);
        sampling.start(5);
        QVERIFY(waitUntil([&]() { return bench.sim->elapsedMs() >= begun + 2000; }, 60000));
        // The device falls silent but for the flood, so no 'E' reply and no time-out ends an
        // identification. A stop command typed now is kept for the identification's end, which
        // a line in place of its answer is: it goes out.
        bench.sim->setSilent(true);
        bench.sendFromConsole(QStringLiteral("P0700 0010"));
        QVERIFY(bench.waitForReceived("P0700 0010"));
        QVERIFY(waitUntil([&]() { return bench.sim->elapsedMs() >= begun + 4000; }, 60000));
        flood.stop();
        sampling.stop();
        const qint64 lasted = bench.sim->elapsedMs() - begun;
        const int during = bench.received().count("J0702") - asked;
        QVERIFY(mostWaiting <= 1);
        QVERIFY2(during >= 1, qPrintable(QString::number(during)));
        QVERIFY2(during <= lasted / delay + 2,
                 qPrintable(QStringLiteral("%1 in %2 ms").arg(during).arg(lasted)));
        // It goes on being asked after the flood.
        const int now = bench.received().count("J0702");
        QVERIFY(waitUntil([&]() { return bench.received().count("J0702") >= now + 3; }));
    }

    // A device that sends a line unasked every 100 ms, 600 lines (a minute): at most one polling
    // read request waits in the link's queue beside the one on the line, every register is still
    // read, and it stays so once the chatter stops.
    void unaskedLinesStartNoSecondPollingChain()
    {
        globalAppSettings.setComCommandsDelay(150);
        start();
        QVERIFY(bench.connectAndLoad());
        QVERIFY(waitUntil([&]() { return panelEnabled(); }));
        const QStringList codes = codesOf(sampleLaserDriverId);

        QTimer chatter;
        quint16 n = 0;
        connect(&chatter, &QTimer::timeout, &context, [&]() {
            bench.sim->send(DeviceSimulator::valueReply(QStringLiteral("0800"), ++n));
        });
        chatter.start(100);
        int most = 0;
        QTimer sampling;
        connect(&sampling, &QTimer::timeout, &context,
                [&]() { most = qMax(most, waitingReads()); });
        sampling.start(20);
        const int mark = reads().size();
        QVERIFY(waitUntil([&]() { return n >= 600; }, 240000));
        chatter.stop();
        QVERIFY2(most <= 1, qPrintable(QString::number(most)));
        // Polling went on through the chatter: every register was read.
        const QList<QByteArray> during = reads().mid(mark);
        for (const QString &code : codes)
            QVERIFY2(during.contains(readOf(code)), qPrintable(code));

        const int quiet = reads().size();
        QVERIFY(waitUntil([&]() { return reads().size() >= quiet + 2 * codes.size(); }, 60000));
        QVERIFY2(most <= 1, qPrintable(QString::number(most)));
        QVERIFY(waitingReads() <= 1);
    }
};

QTEST_MAIN(tst_SendingOrder)
#include "tst_sendingorder.moc"

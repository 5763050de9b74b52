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

private slots:
    void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }

    void init() { initSession(); }

    void cleanup()
    {
        if (bench.sim)
            QObject::disconnect(bench.sim.get(), nullptr, &context, nullptr);
        cleanupSession();
    }

    // Clicks made 30 ms apart while a read request is out (its reply is slow) wait in the
    // queue together and reach the device in the order clicked.
    void quickClicksReachTheDeviceInTheirOrder_data()
    {
        QTest::addColumn<QString>("clicks");
        QTest::addColumn<QList<QByteArray>>("wire");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("last");
        QTest::addColumn<QStringList>("replaced"); // named as not sent, in place of a stop

        // The laser starts off: on, then off. The stop command goes next, and the start queued
        // before it does not follow it.
        QTest::newRow("laser on, off")
            << "LL" << QList<QByteArray>{"P0700 0010"} << "0700" << 0 << QStringList{"P0700 0002"};
        // Off (a stop command typed), then on: the start follows the stop.
        QTest::newRow("laser off, on")
            << "SL" << QList<QByteArray>{"P0700 0010", "P0700 0002"} << "0700"
            << int(DeviceSimulator::runningBit) << QStringList();
        // The set-point stands at 1000 (10.00 mA); a big step is 10.
        QTest::newRow("set-point +, -, -")
            << "+--" << QList<QByteArray>{"P0100 03F2", "P0100 03E8", "P0100 03DE"} << "0100" << 990
            << QStringList();
    }

    void quickClicksReachTheDeviceInTheirOrder()
    {
        QFETCH(QString, clicks);
        QFETCH(QList<QByteArray>, wire);
        QFETCH(QString, code);
        QFETCH(int, last);
        QFETCH(QStringList, replaced);
        bench.sim->setRegister(QStringLiteral("0101"), 0);
        bench.sim->setRegister(QStringLiteral("0102"), 1500);
        bench.sim->setRegister(QStringLiteral("0100"), 1000);
        start();
        QVERIFY(bench.connectAndLoad());
        QPushButton *laser = bench.button(QStringLiteral("laserButton"));
        ParameterController *current = controlTitled(QStringLiteral("Current"));
        QVERIFY(current);
        QSlider *slider = in<QSlider>(current->bigForm(), "valueSlider");
        // The bounds too: until they have answered, a step goes no further than the set-point.
        QVERIFY(waitUntil(
            [&]() {
                return panelEnabled() && slider->value() == 1000 && slider->minimum() == 0
                       && slider->maximum() == 1500;
            },
            10000));
        QVERIFY(!laser->isChecked());

        auto click = [&](QChar which) {
            if (which == 'L')
                QTest::mouseClick(laser, Qt::LeftButton);
            else if (which == 'S')
                bench.sendFromConsole(QStringLiteral("P0700 0010"));
            else
                QTest::mouseClick(in<QPushButton>(current->bigForm(),
                                                  which == '+' ? "plusButton" : "minusButton"),
                                  Qt::LeftButton);
        };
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
        auto sets = [&]() {
            QList<QByteArray> found;
            for (const QByteArray &line : bench.received().mid(before)) {
                if (line.startsWith('P'))
                    found << line;
            }
            return found;
        };
        QVERIFY(waitUntil([&]() { return sets().size() >= wire.size(); }, 20000));
        QCOMPARE(sets(), wire);
        // They waited together behind the slow request.
        QCOMPARE(out, 1);
        for (const QString &command : replaced) {
            const QString report = QStringLiteral("Not sent: %1 (replaced by the stop command "
                                                  "P0700 0010)")
                                       .arg(command);
            QVERIFY2(console.count(report) == 1, qPrintable(report));
        }
        const quint16 value = bench.sim->registerValue(code);
        QCOMPARE(code == "0700" ? int(value & DeviceSimulator::runningBit) : int(value), last);
        // The panel follows the device: the last click is what it shows.
        if (code == "0700")
            QTRY_COMPARE_WITH_TIMEOUT(laser->isChecked(), last != 0, 20000);
        else
            QTRY_COMPARE_WITH_TIMEOUT(slider->value(), last, 20000);
    }

    // The operator clicks while a read of the control's register is out and slow (autosend off,
    // so nothing else is asked meanwhile); its reply, asked before the command was written,
    // comes before the command goes out and must not move the control back. The second click
    // then means what the operator saw, and the last click wins on the wire and on the control.
    void aReplyAskedBeforeAClickDoesNotMoveItsControlBack_data()
    {
        QTest::addColumn<QString>("control"); // laser, tec, box (External modulation), step
        QTest::addColumn<QString>("code");
        QTest::addColumn<QList<QByteArray>>("wire"); // the set commands that reach the device
        QTest::addColumn<int>("last");               // then: its running bit, bit or value
        QTest::addColumn<QString>("replaced");       // named as not sent, replaced by a stop

        // The laser is off: on, then off. The stop command takes the start's place.
        QTest::newRow("laser on, off")
            << "laser"
            << "0700" << QList<QByteArray>{"P0700 0010"} << 0 << "P0700 0002";
        QTest::newRow("TEC on, off")
            << "tec"
            << "0A1A" << QList<QByteArray>{"P0A1A 0010"} << 0 << "P0A1A 0002";
        // The option is off: on, then off; both go, in their order.
        QTest::newRow("option on, off")
            << "box"
            << "0700" << QList<QByteArray>{"P0700 8004", "P0700 4004"} << 0 << QString();
        // The set-point stands at 1000 (100.0 mA); a big step is 10: +, then - from what shows.
        // The device's value has moved to 1005 meanwhile (its own panel), which the reply to
        // the read asked before the click tells.
        QTest::newRow("set-point +, -")
            << "step"
            << "0100" << QList<QByteArray>{"P0100 03F2", "P0100 03E8"} << 1000 << QString();
    }

    void aReplyAskedBeforeAClickDoesNotMoveItsControlBack()
    {
        QFETCH(QString, control);
        QFETCH(QString, code);
        QFETCH(QList<QByteArray>, wire);
        QFETCH(int, last);
        QFETCH(QString, replaced);
        // The window's own restore of the kept check boxes sends nothing of its own here.
        globalAppSettings.setKeepCheckboxesFlag(false);
        bench.sim->setRegister(QStringLiteral("0101"), 0);
        bench.sim->setRegister(QStringLiteral("0102"), 1500);
        bench.sim->setRegister(QStringLiteral("0100"), 1000);
        start();
        QVERIFY(bench.connectAndLoad());
        QPushButton *laser = bench.button(QStringLiteral("laserButton"));
        QPushButton *tec = bench.button(QStringLiteral("tecButton"));
        QCheckBox *box = bench.optionBox(QStringLiteral("External modulation"));
        ParameterController *current = controlTitled(QStringLiteral("Current"));
        QVERIFY(box && current);
        QSlider *slider = in<QSlider>(current->bigForm(), "valueSlider");
        QVERIFY(waitUntil(
            [&]() {
                return panelEnabled() && slider->value() == 1000 && slider->minimum() == 0
                       && slider->maximum() == 1500;
            },
            10000));
        QVERIFY(!laser->isChecked() && !tec->isChecked() && !box->isChecked());
        bench.stopAutosend();
        QVERIFY(waitUntilIdle());
        if (control == "step")
            bench.sim->setRegister(QStringLiteral("0100"), 1005);
        // The commands wait long enough behind the reply for the second click to come first.
        globalAppSettings.setComCommandsDelay(400);
        bench.sim->setReplyDelay(300);

        // What the control shows now: checked, or the set-point on show.
        auto shown = [&]() {
            if (control == "laser")
                return int(laser->isChecked());
            if (control == "tec")
                return int(tec->isChecked());
            if (control == "box")
                return int(box->isChecked());
            return slider->value();
        };
        auto click = [&](bool first) {
            if (control == "laser")
                QTest::mouseClick(laser, Qt::LeftButton);
            else if (control == "tec")
                QTest::mouseClick(tec, Qt::LeftButton);
            else if (control == "box")
                Bench::clickOption(box);
            else
                QTest::mouseClick(
                    in<QPushButton>(current->bigForm(), first ? "plusButton" : "minusButton"),
                    Qt::LeftButton);
        };
        const int before = bench.received().size();
        const int mark = console.lines.size();
        bench.sendFromConsole(QStringLiteral("J") + code);
        QVERIFY(waitUntil(
            [&]() { return bench.received().mid(before).contains(("J" + code).toLatin1()); }));
        click(true);
        const int asked = shown();
        QCOMPARE(asked, control == "step" ? 1010 : 1);
        // The reply to the read asked before the click is in: the control still shows the click.
        QVERIFY(waitUntil([&]() { return console.indexOf("<- K" + code, mark) >= 0; }));
        QCOMPARE(shown(), asked);
        click(false);
        bench.sim->setReplyDelay(0);
        auto sets = [&]() {
            QList<QByteArray> found;
            for (const QByteArray &line : bench.received().mid(before)) {
                if (line.startsWith('P'))
                    found << line;
            }
            return found;
        };
        QVERIFY(waitUntil([&]() { return sets().size() >= wire.size(); }));
        letTimePass(30);
        QCOMPARE(sets(), wire);
        if (!replaced.isEmpty()) {
            const QString report = QStringLiteral("Not sent: %1 (replaced by the stop command %2)")
                                       .arg(replaced, QString::fromLatin1(wire.last()));
            QVERIFY2(console.count(report) == 1, qPrintable(report));
        }
        const quint16 value = bench.sim->registerValue(code);
        const int held = control == "step"  ? int(value)
                         : control == "box" ? int(value & 0x0004)
                                            : int(value & DeviceSimulator::runningBit);
        QCOMPARE(held, last);
        // A read made after the commands: the device's state stands, and it is the last click.
        QVERIFY(bench.request(code));
        QTRY_COMPARE(shown(), control == "step" ? last : int(last != 0));
    }

    // A description asks for a pause of minutes or weeks after a stop command. The laser and the
    // TEC run; the operator stops the laser and, during its pause, the TEC: the TEC stop command
    // reaches the device, the TEC button does not show the TEC off until its stop command has
    // gone out, and polling goes on.
    void aLongStopPauseHoldsNoStopCommandBack_data()
    {
        QTest::addColumn<QByteArray>("pause");
        QTest::newRow("10 minutes") << QByteArray("600000");
        QTest::newRow("2^31 ms") << QByteArray("2147483648");
        QTest::newRow("2^32 - 1 ms") << QByteArray("4294967295");
    }

    void aLongStopPauseHoldsNoStopCommandBack()
    {
        QFETCH(QByteArray, pause);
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
                if (clicked || line != "P0700 0010")
                    return;
                clicked = true;
                QTimer::singleShot(0, &context, [&]() {
                    QTest::mouseClick(tec, Qt::LeftButton);
                    if (!tec->isChecked() && !bench.received().contains(QByteArray("P0A1A 0010")))
                        tecShownOffEarly = true;
                });
            });
        QTest::mouseClick(laser, Qt::LeftButton);
        QVERIFY(bench.waitForReceived("P0700 0010"));
        QVERIFY(waitUntil([&]() { return clicked; }));
        QVERIFY(bench.waitForReceived("P0A1A 0010"));
        QVERIFY(!tecShownOffEarly);
        QVERIFY(!(bench.sim->registerValue(DeviceSimulator::tecStateCode)
                  & DeviceSimulator::runningBit));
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
    // the file's lines. The file's lines for the same registers still waiting are named as not
    // sent, replaced by the operator's command, and none of them follows it; the file's other
    // lines still arrive, in the file's order.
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
        QVERIFY(console.count(QStringLiteral("Not sent: P0700 4008 (replaced by the operator's "
                                             "command P0700 0002)"))
                == 1);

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
        QCOMPARE(setCommandsOf("0700", before), QList<QByteArray>{"P0700 0002"});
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
    // console is not flooded.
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

/*
 * Exercises the main window's Port menu against a simulated device through the Bench harness.
 * Before each test, init reinstalls the sample configuration, opens the simulated device and turns
 * autoconnect off. Each test then builds a window, flattens menu actions into texts or checked
 * texts with the helpers, triggers actions, and checks the stored settings, the connect button
 * text, the console log and the traffic the simulator received. Tests that depend on the host's
 * real serial ports skip themselves when the host cannot produce their case.
 */
#include "mainwindowharness.h"

#include <QSerialPortInfo>

using namespace Harness;

namespace {
// Separators become "--", so one comparison can also check where the separator sits before
// "Refresh list".
QStringList texts(const QList<QAction *> &actions)
{
    QStringList out;
    for (QAction *action : actions)
        out << (action->isSeparator() ? QStringLiteral("--") : action->text());
    return out;
}

// Keeps menu order; an empty list means no entry is marked.
QStringList checkedTexts(const QList<QAction *> &actions)
{
    QStringList out;
    for (QAction *action : actions) {
        if (action->isChecked())
            out << action->text();
    }
    return out;
}

// Returns the first action whose text matches exactly, or nullptr when none does; callers trigger
// the result directly, so the text must be present.
QAction *entry(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// The host's ports as QSerialPortInfo enumerates them; the port tests expect the menu to list them
// in this same order.
QStringList listedPorts()
{
    QStringList names;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        names << info.portName();
    return names;
}

// A name that differs from the given one in the case of every letter.
QString otherCase(const QString &name)
{
    // Digits and symbols pass through unchanged, so "ttyUSB0" becomes "TTYusb0".
    QString out;
    for (const QChar c : name)
        out += c.isUpper() ? c.toLower() : c.toUpper();
    return out;
}
} // namespace

// The Port menu: port entries from the ports found, baud rates from the configuration, stop
// bits, each marked from the stored setting; rate and stop-bit choices reopen an open port.
class tst_PortMenus : public QObject
{
    Q_OBJECT

    Bench bench;

    QMenu *portMenu() const { return bench.menu(QStringLiteral("menuSelectPort")); }
    QMenu *baudMenu() const { return bench.menu(QStringLiteral("menuSelectBaudrate")); }
    QAction *oneStopBit() const { return bench.action(QStringLiteral("actionOne_stop_bit")); }
    QAction *twoStopBits() const { return bench.action(QStringLiteral("actionTwo_stop_bits")); }
    // Its text reads "Disconnected" when closed and "<port>   <rate>bps" when open.
    QString connectText() const
    {
        return bench.button(QStringLiteral("comPortConnectButton"))->text();
    }

    // Waits until the port has been closed and opened again after the mark.
    bool waitForReopen(int mark) const
    {
        // Only console text after the mark counts, and the open must follow the close: a tail with
        // " is open!" alone, or one before " is close!", keeps waiting.
        return waitUntil([&]() {
            const QString tail = bench.consoleSince(mark);
            const int closed = tail.indexOf(QLatin1String(" is close!"));
            return closed >= 0 && tail.indexOf(QLatin1String(" is open!"), closed) > closed;
        });
    }

private slots:
    // Runs once before every test, so even the first test starts from the sample configuration.
    void initTestCase() { QVERIFY(installSampleConfig()); }

    void init()
    {
        // Reinstalled per test because the empty-baud-list test replaces the configuration.
        QVERIFY(installSampleConfig());
        QVERIFY(bench.openDevice());
        // With autoconnect off, makeWindow leaves the port closed unless a test opts in.
        globalAppSettings.setComAutoconnectFlag(false);
    }

    void cleanup() { bench.reset(); }

    void baudRateEntriesFollowTheConfigurationAndTheSetting()
    {
        // 57600 is one of the configured rates, so exactly that entry must come up checked.
        globalAppSettings.setComBaudrate(57600);
        bench.makeWindow();
        const QList<QAction *> entries = baudMenu()->actions();
        // The placeholder "No baudrates" is gone.
        QCOMPARE(texts(entries), QStringList({"9600", "19200", "57600", "115200"}));
        QCOMPARE(checkedTexts(entries), QStringList({"57600"}));
        for (QAction *action : entries) {
            QVERIFY(action->isCheckable());
            QCOMPARE(action->font().family(), QStringLiteral("Share Tech Mono"));
        }
    }

    void storedRateNotListedChecksNothing()
    {
        // 38400 is not configured, so no entry is checked and the setting is not replaced by a
        // listed rate.
        globalAppSettings.setComBaudrate(38400);
        bench.makeWindow();
        QVERIFY(checkedTexts(baudMenu()->actions()).isEmpty());
    }

    void emptyBaudListLeavesTheMenuEmptyAndTheStoredRateIsUsed()
    {
        // A configuration with a device entry but no baud rates at all.
        QVERIFY(installConfig("<Config><CommonIDDevices>"
                              "<CIDD id=\"0016\">Only a model</CIDD>"
                              "</CommonIDDevices></Config>"));
        bench.makeWindow();
        QVERIFY(baudMenu()->actions().isEmpty());
        // Connecting still works and uses the stored rate, here 115200.
        bench.clickConnect();
        QTRY_VERIFY(connectText().endsWith(QLatin1String("   115200bps")));
    }

    void choosingARateReopensTheOpenPort_data()
    {
        QTest::addColumn<QString>("rate");
        QTest::newRow("another rate") << "57600";
        // The checked entry is unchecked by the click, the same rate applied again and the
        // entry checked once more.
        QTest::newRow("the checked rate") << "115200";
    }

    void choosingARateReopensTheOpenPort()
    {
        QFETCH(QString, rate);
        bench.makeWindow();
        QVERIFY(bench.connectAndLoad());
        QVERIFY(bench.waitForReceivedCount(3));
        // Console length before the choice, so later searches see only output caused by the
        // trigger.
        const int mark = bench.console().size();
        // How many "J0702" identification requests the device got before the reopen.
        const int identifications = bench.received().count("J0702");

        entry(baudMenu(), rate)->trigger();

        // The setting takes the numeric value of the entry text, e.g. "57600" becomes 57600.
        QCOMPARE(globalAppSettings.comBaudrate(), rate.toUInt());
        QCOMPARE(checkedTexts(baudMenu()->actions()), QStringList({rate}));
        QVERIFY(waitForReopen(mark));
        QCOMPARE(connectText(), bench.sim->slavePath() + "   " + rate + "bps");
        // The reopened port identifies the device again.
        QVERIFY(
            waitUntil([&]() { return bench.received().count("J0702") == identifications + 1; }));
        QVERIFY(bench.waitForConsoleSince(mark, "Config is loaded successful!"));
    }

    void rateChosenWhilePortClosedIsUsedAtTheNextOpen()
    {
        bench.makeWindow();
        entry(baudMenu(), "9600")->trigger();
        // Stored at once even though no port is open and nothing is sent.
        QCOMPARE(globalAppSettings.comBaudrate(), 9600u);
        QCOMPARE(connectText(), QStringLiteral("Disconnected"));
        QVERIFY(bench.received().isEmpty());
        bench.clickConnect();
        QTRY_VERIFY(connectText().endsWith(QLatin1String("   9600bps")));
        QVERIFY(bench.waitForReceived("J0702"));
    }

    void stopBitMarks_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<bool>("one");
        QTest::addColumn<bool>("two");
        // Only 1 and 2 map to a menu entry; any other stored value leaves both unchecked.
        QTest::newRow("one") << 1 << true << false;
        QTest::newRow("two") << 2 << false << true;
        QTest::newRow("three, written from outside") << 3 << false << false;
        QTest::newRow("zero") << 0 << false << false;
    }

    void stopBitMarks()
    {
        QFETCH(int, stored);
        QFETCH(bool, one);
        QFETCH(bool, two);
        globalAppSettings.setComStopBits(stored);
        bench.makeWindow();
        QCOMPARE(oneStopBit()->isChecked(), one);
        QCOMPARE(twoStopBits()->isChecked(), two);
        // Building the window only reads the stop-bit setting; an unmatched value such as 3 or 0
        // is kept as is.
        QCOMPARE(globalAppSettings.comStopBits(), stored);
    }

    void stopBitClicksLeaveExactlyTheChoiceChecked()
    {
        bench.makeWindow();
        QVERIFY(oneStopBit()->isChecked());
        // The two entries act as one exclusive choice: picking one unchecks the other.
        twoStopBits()->trigger();
        QCOMPARE(globalAppSettings.comStopBits(), 2);
        QVERIFY(!oneStopBit()->isChecked());
        QVERIFY(twoStopBits()->isChecked());
        // The checked entry clicked again: still checked, still two.
        twoStopBits()->trigger();
        QCOMPARE(globalAppSettings.comStopBits(), 2);
        QVERIFY(!oneStopBit()->isChecked());
        QVERIFY(twoStopBits()->isChecked());
        oneStopBit()->trigger();
        QCOMPARE(globalAppSettings.comStopBits(), 1);
        QVERIFY(oneStopBit()->isChecked());
        QVERIFY(!twoStopBits()->isChecked());
    }

    void stopBitsNeitherOneNorTwoThenAChoice()
    {
        globalAppSettings.setComStopBits(3);
        bench.makeWindow();
        // From a state with neither entry checked, one click checks exactly the chosen entry.
        oneStopBit()->trigger();
        QCOMPARE(globalAppSettings.comStopBits(), 1);
        QVERIFY(oneStopBit()->isChecked());
        QVERIFY(!twoStopBits()->isChecked());
    }

    void stopBitChoiceReopensTheOpenPort()
    {
        bench.makeWindow();
        QVERIFY(bench.connectAndLoad());
        // Console length before the choice, as in the baud-rate reopen test.
        const int mark = bench.console().size();
        twoStopBits()->trigger();
        QCOMPARE(globalAppSettings.comStopBits(), 2);
        QVERIFY(waitForReopen(mark));
        // One close and one open: the marks set afterwards are not a further choice.
        QCOMPARE(bench.consoleSince(mark).count(QLatin1String(" is close!")), 1);
        QVERIFY(bench.waitForConsoleSince(mark, "Config is loaded successful!"));
        QCOMPARE(bench.consoleSince(mark).count(QLatin1String(" is open!")), 1);
    }

    void noPortFoundKeepsThePlaceholderAndAddsRefresh()
    {
        // A host with ports cannot show the placeholder, so the case is skipped there.
        if (!listedPorts().isEmpty())
            QSKIP("This machine lists serial ports; the case without any cannot be made here");
        bench.makeWindow();
        QCOMPARE(texts(portMenu()->actions()),
                 QStringList({"No ports available", "--", "Refresh list"}));
        // Refreshing must not stack a second "Refresh list" entry; with the placeholder first and
        // the refresh entry last, it is rebuilt in place.
        entry(portMenu(), "Refresh list")->trigger();
        const QStringList after = texts(portMenu()->actions());
        QCOMPARE(after.first(), QStringLiteral("No ports available"));
        QCOMPARE(after.count("Refresh list"), 1);
        QCOMPARE(after.last(), QStringLiteral("Refresh list"));
    }

    void portEntriesMarkedIgnoringCase()
    {
        const QStringList ports = listedPorts();
        if (ports.isEmpty())
            QSKIP("This machine lists no serial port");
        // The setting differs from the listed name only in letter case.
        globalAppSettings.setComPort(otherCase(ports.last()));
        bench.makeWindow();
        QCOMPARE(texts(portMenu()->actions()), QStringList(ports) << "--"
                                                                  << "Refresh list");
        // The entry is checked despite the case difference, so names are compared ignoring case.
        QCOMPARE(checkedTexts(portMenu()->actions()), QStringList({ports.last()}));
        for (QAction *action : portMenu()->actions()) {
            if (ports.contains(action->text()))
                QVERIFY(action->isCheckable());
        }
    }

    void refreshRebuildsTheListWithOneRefreshEntry()
    {
        const QStringList ports = listedPorts();
        if (ports.isEmpty())
            QSKIP("This machine lists no serial port");
        globalAppSettings.setComPort(ports.first());
        bench.makeWindow();
        // The rebuilt menu matches the enumeration again and keeps the stored port checked.
        entry(portMenu(), "Refresh list")->trigger();
        QCOMPARE(texts(portMenu()->actions()), QStringList(ports) << "--"
                                                                  << "Refresh list");
        QCOMPARE(checkedTexts(portMenu()->actions()), QStringList({ports.first()}));
    }

    // A removed adapter: the stored port is not listed, so nothing is marked, and opening it
    // fails with the serial link's report.
    void storedPortNotListedChecksNothingAndDoesNotOpen()
    {
        // A path that no enumeration lists.
        globalAppSettings.setComPort(QStringLiteral("/dev/drivant-removed-adapter"));
        bench.makeWindow();
        QVERIFY(checkedTexts(portMenu()->actions()).isEmpty());
        bench.clickConnect();
        // The failure shows up as a "COM [ERROR]: " console line carrying the serial link's "does
        // not exist" text, and the button stays disconnected.
        QVERIFY(bench.waitForConsole("COM [ERROR]: "));
        QVERIFY(bench.console().contains("does not exist"));
        QCOMPARE(connectText(), QStringLiteral("Disconnected"));
    }

    // The simulator's pseudo-terminal is never listed; choosing a listed port while connected
    // stores it for the next open and leaves the connection as it is.
    void choosingAPortWhileConnectedKeepsTheConnection()
    {
        const QStringList ports = listedPorts();
        if (ports.isEmpty())
            QSKIP("This machine lists no serial port");
        bench.makeWindow();
        QVERIFY(checkedTexts(portMenu()->actions()).isEmpty());
        QVERIFY(bench.connectAndLoad());
        const QString connected = connectText();
        const int mark = bench.console().size();
        const int before = bench.received().size();

        // The chosen port is one of the host's real ports, unlike the open simulator port.
        entry(portMenu(), ports.first())->trigger();

        QCOMPARE(globalAppSettings.comPort(), ports.first());
        QCOMPARE(checkedTexts(portMenu()->actions()), QStringList({ports.first()}));
        QCOMPARE(texts(portMenu()->actions()).count("Refresh list"), 1);
        // Three more received messages show traffic still flows over the original connection.
        QVERIFY(bench.waitForReceivedCount(before + 3));
        QCOMPARE(connectText(), connected);
        QVERIFY(!bench.consoleSince(mark).contains(" is close!"));

        // Disconnecting names the port that closed, not the one chosen for the next open.
        QTest::mouseClick(bench.button(QStringLiteral("comPortConnectButton")), Qt::LeftButton);
        QVERIFY(bench.waitForConsole(bench.sim->slavePath() + QStringLiteral(" is close!")));
        QVERIFY(!bench.consoleSince(mark).contains(ports.first() + QStringLiteral(" is close!")));
    }

    void autoconnectIsStoredAndOpensThePortAtTheNextStart()
    {
        bench.makeWindow();
        QAction *autoconnect = bench.action(QStringLiteral("actionAutoconnect"));
        QVERIFY(!autoconnect->isChecked());
        autoconnect->trigger();
        QVERIFY(autoconnect->isChecked());
        QVERIFY(globalAppSettings.comAutoconnectFlag());
        // Only the flag changes now.
        QCOMPARE(connectText(), QStringLiteral("Disconnected"));
        // Destroying the window ends this session; the settings object outlives it.
        bench.window.reset();

        // The next window opens the port while it is built, before it is shown.
        bench.window = std::make_unique<MainWindow>(&globalAppSettings, nullptr);
        // Checked without waiting, so the open must already have happened in the constructor.
        QVERIFY(connectText().endsWith(QLatin1String("bps")));
        QVERIFY(bench.action(QStringLiteral("actionAutoconnect"))->isChecked());
        QVERIFY(bench.waitForReceived("J0702"));

        // Triggering again clears the stored flag.
        bench.action(QStringLiteral("actionAutoconnect"))->trigger();
        QVERIFY(!globalAppSettings.comAutoconnectFlag());
    }
};

QTEST_MAIN(tst_PortMenus)
#include "tst_portmenus.moc"

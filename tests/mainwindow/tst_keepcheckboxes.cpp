#include "mainwindowharness.h"

#include "tests/support/oddfiles.h"

#include <QDir>
#include <QStatusBar>

#include <csignal>

using namespace Harness;

namespace {
// Options on 0700 (two), 0A1A and the signed register 0B00, in an order that puts 0700 first.
QByteArray testConfig()
{
    const QByteArray body = R"(
    <Commands>
        <Command code="0100"/>
        <Command code="0101"/>
        <Command code="0102"/>
        <Command code="0700"/>
        <Command code="0A1A"/>
        <Command code="0B00" isSigned="true"/>
    </Commands>
    <ParamControls>
        <Param min="0101" max="0102" value="0100">Current</Param>
    </ParamControls>
    <BinaryOptions>
        <CheckBox code="0700" mask="0004" onCommand="8004" offCommand="4004">Modulation</CheckBox>
        <CheckBox code="0A1A" mask="0004" onCommand="8004" offCommand="4004">Fan</CheckBox>
        <CheckBox code="0700" mask="0010" onCommand="8010" offCommand="4010">Trigger</CheckBox>
        <CheckBox code="0B00" mask="8000" onCommand="8000" offCommand="0000">Sign</CheckBox>
    </BinaryOptions>
)";
    return "<Config><CommonIDDevices>"
           "<CIDD id=\"0100\">Model 100</CIDD><CIDD id=\"001A\">Model 1A</CIDD>"
           "<BaudRate value=\"115200\"/></CommonIDDevices>"
           "<Device id=\"0100\" name=\"M-100\">"
           + body + "</Device><Device id=\"001A\" name=\"M-1A\">" + body + "</Device></Config>";
}

const QString cfgsDir = QStringLiteral("cfgs");
// What a link in place of a check-box file points to, beside the folder.
const QString linkTarget = QStringLiteral("elsewhere");

} // namespace

// The per-model check-box file: its name, its lines, when it is written and how it is read
// back into the wanted option bits.
class tst_KeepCheckboxes : public QObject
{
    Q_OBJECT

    Bench bench;

    QAction *keep() const { return bench.action(QStringLiteral("actionKeep_checkboxes")); }

    // Sets the device's values and connects; returns once every register has been read once.
    bool connectWithValues(quint16 modelId)
    {
        bench.sim->setModelId(modelId);
        bench.sim->setRegister("0700", 0x0012);
        bench.sim->setRegister("0A1A", 0x0003);
        bench.sim->setRegister("0B00", 0xFFFB);
        bench.makeWindow();
        if (!bench.connectAndLoad() || !bench.waitForConsole("<- K0B00")) {
            qWarning().noquote() << "Console:" << bench.console();
            return false;
        }
        return true;
    }

    // Connects; once the description is loaded the device falls silent, before it has sent a
    // single value, and stays so until the test lets it speak.
    bool connectAndFallSilent(quint16 modelId)
    {
        bench.sim->setModelId(modelId);
        bench.makeWindow();
        auto *buffer = consoleView(bench.window.get())->findChild<ConsoleBuffer *>();
        DeviceSimulator *sim = bench.sim.get();
        const QMetaObject::Connection silence
            = connect(buffer, &ConsoleBuffer::lineAppended, sim, [sim](const QString &line) {
                  if (line.contains("Config is loaded successful!"))
                      sim->setSilent(true);
              });
        const bool loaded = bench.connectAndLoad();
        disconnect(silence);
        return loaded;
    }

    QStringList setCommands() const
    {
        QStringList out;
        for (const QByteArray &line : bench.received()) {
            if (line.startsWith('P'))
                out << QString::fromLatin1(line);
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        // A write beyond the file-size limit is to fail with an error, not end the process.
        std::signal(SIGXFSZ, SIG_IGN);
    }

    void init()
    {
        if (QFileInfo(cfgsDir).isSymLink())
            QFile::remove(cfgsDir);
        QDir(cfgsDir).removeRecursively();
        QVERIFY(installConfig(testConfig()));
        QVERIFY(bench.openDevice());
        globalAppSettings.setKeepCheckboxesFlag(false);
    }

    void cleanup()
    {
        bench.reset();
        if (QFileInfo(cfgsDir).isSymLink())
            QFile::remove(cfgsDir);
        QDir(cfgsDir).removeRecursively();
        QFile::remove(linkTarget);
    }

    void switchingKeepOnWritesTheModelsFile_data()
    {
        QTest::addColumn<int>("modelId");
        QTest::addColumn<QString>("path");
        QTest::newRow("0x0100") << 0x0100 << "cfgs/checkboxes_100.cfg";
        QTest::newRow("0x001A") << 0x001A << "cfgs/checkboxes_1a.cfg";
    }

    // One line per register in the order of its first option, values in decimal; the signed
    // register's -5 as the unsigned 65531, which reads back as the same bits.
    void switchingKeepOnWritesTheModelsFile()
    {
        QFETCH(int, modelId);
        QFETCH(QString, path);
        QVERIFY(connectWithValues(quint16(modelId)));
        QVERIFY(!QFile::exists(path));
        QVERIFY(!keep()->isChecked());
        keep()->trigger();
        QVERIFY(globalAppSettings.keepCheckboxesFlag());
        QCOMPARE(readFile(path), QByteArray("0700:18\n0A1A:3\n0B00:65531\n"));
        QCOMPARE(QDir(cfgsDir).entryList(QDir::Files), QStringList({QFileInfo(path).fileName()}));
    }

    void switchingKeepOffWritesNothing()
    {
        globalAppSettings.setKeepCheckboxesFlag(true);
        QVERIFY(connectWithValues(0x0100));
        QVERIFY(keep()->isChecked());
        keep()->trigger();
        QVERIFY(!globalAppSettings.keepCheckboxesFlag());
        QVERIFY(!QDir(cfgsDir).exists());
    }

    void missingFolderAndFileAreNoted()
    {
        bench.sim->setModelId(sampleLaserDriverId);
        QVERIFY(installSampleConfig());
        bench.makeWindow();
        QVERIFY(bench.connectAndLoad());
        const QString console = bench.console();
        const int dir = console.indexOf("Dir (cfgs/) is not exists");
        const int file = console.indexOf("File (cfgs//checkboxes_16.cfg) is not exists");
        QVERIFY(dir >= 0);
        QVERIFY(file > dir);
    }

    void missingFileAloneIsNoted()
    {
        QVERIFY(QDir().mkdir(cfgsDir));
        QVERIFY(connectWithValues(0x0100));
        QVERIFY(!bench.console().contains("Dir (cfgs/) is not exists"));
        QVERIFY(bench.console().contains("File (cfgs//checkboxes_100.cfg) is not exists"));
    }

    // The line 0700:18:5 gives 0700 -> 18 (0x12): Trigger (0x0010) on and Modulation (0x0004)
    // off; 0A1A has no line, so it is not corrected even though its bit differs.
    void fileTargetsArePutBackAfterTheLoad()
    {
        globalAppSettings.setKeepCheckboxesFlag(true);
        QVERIFY(QDir().mkdir(cfgsDir));
        QVERIFY(writeFile("cfgs/checkboxes_100.cfg", "0700\n0700:18:5\n"));
        bench.sim->setModelId(0x0100);
        bench.sim->setRegister("0700", 0x0004);
        bench.sim->setRegister("0A1A", 0x0000);
        bench.makeWindow();
        QVERIFY(bench.connectAndLoad());
        QVERIFY(!bench.console().contains("is not exists"));
        QVERIFY(waitUntil([this]() { return setCommands().size() >= 2; }));
        QVERIFY(bench.waitForReceived("J0B00"));
        QStringList sent = setCommands();
        sent.sort();
        QCOMPARE(sent, QStringList({"P0700 4004", "P0700 8010"}));
        // The device now holds the remembered bits.
        QTRY_COMPARE(bench.sim->registerValue("0700"), quint16(0x0010));
    }

    void unreadableFileIsReportedAndNothingPutBack()
    {
        globalAppSettings.setKeepCheckboxesFlag(true);
        QVERIFY(QDir().mkpath("cfgs/checkboxes_100.cfg"));
        QVERIFY(connectWithValues(0x0100));
        QVERIFY(waitUntil([this]() { return bench.received().count("J0B00") >= 2; }));
        QVERIFY(setCommands().isEmpty());
        QVERIFY(bench.consoleHtml().contains("#ff0000"));
    }

    // A file that is no plain one of a check-box file's size is not read (here one beyond the
    // size; every kind is the plain-file unit's): the load ends as usual, the reason is reported
    // and nothing is put back.
    void fileThatIsNoPlainFileIsNotRead()
    {
        globalAppSettings.setKeepCheckboxesFlag(true);
        QVERIFY(QDir().mkdir(cfgsDir));
        // Read, this line would switch Modulation on and Trigger off.
        QVERIFY(OddFiles::make("too large", "cfgs/checkboxes_100.cfg", "0700:4\n", 1 << 20));
        QVERIFY(connectWithValues(0x0100));
        QVERIFY(bench.console().contains(
            "\"cfgs//checkboxes_100.cfg\" is larger than 1 MiB; it is not read"));
        QVERIFY(waitUntil([this]() { return bench.received().count("J0B00") >= 2; }));
        QVERIFY(setCommands().isEmpty());
    }

    // After a click on an option, the next reply of 0700 writes the file, whatever the "Keep
    // checkboxes" setting.
    void clickThenTheNext0700ReplyWritesTheFile()
    {
        QVERIFY(connectWithValues(0x0100));
        bench.stopAutosend();
        QVERIFY(bench.request("0100"));
        bench.clickOption(bench.optionBox("Fan"));
        QVERIFY(bench.waitForReceived("P0A1A 8004"));
        QVERIFY(bench.request("0A1A"));
        QVERIFY(!QFile::exists("cfgs/checkboxes_100.cfg"));
        bench.sim->setRegister("0700", 0x0004);
        QVERIFY(bench.request("0700"));
        QCOMPARE(readFile("cfgs/checkboxes_100.cfg"), QByteArray("0700:4\n0A1A:7\n0B00:65531\n"));
        // Written once per click.
        QVERIFY(QFile::remove("cfgs/checkboxes_100.cfg"));
        QVERIFY(bench.request("0700"));
        QVERIFY(!QFile::exists("cfgs/checkboxes_100.cfg"));
    }

    // The file holds only what the device sent: a register without a value (no reply yet, or
    // 'E' every time) keeps the earlier file's line or gets none, and with no value at all the
    // file is not written. The console says what was not saved. A save while the device is
    // being identified again (silent after a full pass) is the shown model's file, whole. At the
    // next connection, to a device with every option off, the file puts nothing back that the
    // device did not send.
    void whatTheDeviceHasNotSentIsNotSaved_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QByteArray>("earlier"); // empty: no file before
        QTest::addColumn<QByteArray>("written"); // empty: no file after
        QTest::addColumn<QString>("message");    // after the quoted file name; empty: none
        const QByteArray whole = "0700:2\n0A1A:3\n0B00:65531\n";
        const QString none
            = QStringLiteral("is not saved: the device has sent no value for 0700, 0A1A, 0B00");
        QTest::newRow("before the first reply, no file before")
            << "before the first reply" << QByteArray() << QByteArray() << none;
        QTest::newRow("before the first reply, a file before")
            << "before the first reply" << QByteArray("0700:0\n0A1A:3\n0B00:65531\n")
            << QByteArray("0700:0\n0A1A:3\n0B00:65531\n") << none;
        QTest::newRow("0700 answers 'E', no file before")
            << "0700 answers 'E'" << QByteArray() << QByteArray("0A1A:3\n0B00:65531\n")
            << "is saved without 0700: the device has sent no value for them";
        QTest::newRow("0700 answers 'E', a file before")
            << "0700 answers 'E'" << QByteArray("0700:0\n0A1A:7\n")
            << QByteArray("0700:0\n0A1A:3\n0B00:65531\n")
            << "keeps its earlier values for 0700: the device has sent no value for them";
        // Its earlier values cannot be kept when it cannot be read: it stays as it is.
        QByteArray tooLarge = "0700:0\n";
        tooLarge.append(QByteArray((1 << 20) - tooLarge.size() + 1, '\n'));
        QTest::newRow("0700 answers 'E', a file before that is too large to read")
            << "0700 answers 'E'" << tooLarge << tooLarge
            << "is not saved: the device has sent no value for 0700, and the file's earlier "
               "values for them cannot be read";
        QTest::newRow("identified again after a full pass")
            << "silent after a full pass" << QByteArray() << whole << QString();
    }

    void whatTheDeviceHasNotSentIsNotSaved()
    {
        QFETCH(QString, road);
        QFETCH(QByteArray, earlier);
        QFETCH(QByteArray, written);
        QFETCH(QString, message);
        const QString path = QStringLiteral("cfgs/checkboxes_100.cfg");
        QVERIFY(QDir().mkdir(cfgsDir));
        if (!earlier.isEmpty())
            QVERIFY(writeFile(path, earlier));
        // The laser runs; both options of 0700 are off.
        bench.sim->setRegister("0700", 0x0002);
        bench.sim->setRegister("0A1A", 0x0003);
        bench.sim->setRegister("0B00", 0xFFFB);
        if (road == QLatin1String("before the first reply")) {
            QVERIFY(connectAndFallSilent(0x0100));
        } else {
            if (road == QLatin1String("0700 answers 'E'"))
                bench.sim->setRejectedRegisters({"0700"});
            bench.sim->setModelId(0x0100);
            bench.makeWindow();
            QVERIFY(bench.connectAndLoad());
            QVERIFY(bench.waitForConsole("<- K0B00"));
            QVERIFY(bench.waitForReceived("J0700"));
        }
        if (road == QLatin1String("silent after a full pass")) {
            bench.sim->setSilent(true);
            QVERIFY(bench.waitForConsole("The device didn't response."));
        }
        const int mark = bench.console().size();
        keep()->trigger();
        QVERIFY(globalAppSettings.keepCheckboxesFlag());
        if (written.isEmpty())
            QVERIFY(!QFile::exists(path));
        else
            QCOMPARE(readFile(path), written);
        // The file of the panel's model, and no other.
        QCOMPARE(QDir(cfgsDir).entryList(QDir::Files),
                 written.isEmpty() ? QStringList() : QStringList({"checkboxes_100.cfg"}));
        const QString since = bench.consoleSince(mark);
        if (message.isEmpty()) {
            QVERIFY2(!since.contains("Check-box file"), qPrintable(since));
        } else {
            const QString expected = "Check-box file \"cfgs//checkboxes_100.cfg\" " + message;
            QCOMPARE(since.count("Check-box file"), 1);
            QVERIFY2(since.contains(expected), qPrintable(since));
            QCOMPARE(bench.child<QStatusBar>("statusBar")->currentMessage(), expected);
        }
        if (written.isEmpty())
            return;

        // The next connection, to a device with both options of 0700 off, sends nothing.
        bench.window.reset();
        bench.sim->setSilent(false);
        bench.sim->setRejectedRegisters({});
        bench.sim->setRegister("0700", 0x0000);
        bench.sim->setRegister("0A1A", 0x0003);
        bench.sim->setRegister("0B00", 0xFFFB);
        bench.sim->clearReceived();
        bench.makeWindow();
        QVERIFY(keep()->isChecked());
        QVERIFY(bench.connectAndLoad());
        QVERIFY(waitUntil([this]() { return bench.received().count("J0B00") >= 2; }));
        QCOMPARE(setCommands(), QStringList());
    }

    // The file is written aside and put in place only when complete: a write that fails leaves
    // the remembered values as they were.
    void failedWriteKeepsTheOldFile()
    {
        QVERIFY(QDir().mkdir(cfgsDir));
        QVERIFY(writeFile("cfgs/checkboxes_100.cfg", "0700:1\n"));
        QVERIFY(connectWithValues(0x0100));
        const int mark = bench.console().size();
        {
            NoRoomForFiles full;
            keep()->trigger();
        }
        QCOMPARE(readFile("cfgs/checkboxes_100.cfg"), QByteArray("0700:1\n"));
        QCOMPARE(QDir(cfgsDir).entryList(QDir::Files), QStringList({"checkboxes_100.cfg"}));
        QVERIFY(!bench.consoleSince(mark).trimmed().isEmpty());
        QVERIFY(globalAppSettings.keepCheckboxesFlag());
        // With room again the next write goes through.
        keep()->trigger();
        keep()->trigger();
        QCOMPARE(readFile("cfgs/checkboxes_100.cfg"), QByteArray("0700:18\n0A1A:3\n0B00:65531\n"));
    }

    // Neither switching "Keep checkboxes" on nor a click on an option writes through a link in
    // place of the file (here to a plain file elsewhere, which it would replace; every kind of
    // target is the plain-file unit's): the link and what it names stay as they were, and the
    // refusal is reported in red.
    void aLinkInPlaceOfTheFileIsLeftAsItWas()
    {
        const QString path = QStringLiteral("cfgs/checkboxes_100.cfg");
        const QString target = QDir::current().absoluteFilePath(linkTarget);
        const QString reason = QStringLiteral("is a link; it is not written");
        QVERIFY(QDir().mkdir(cfgsDir));
        QVERIFY(writeFile(target, "system file\n"));
        QVERIFY(QFile::link(target, path));
        const QString pathBefore = OddFiles::describe(path);
        const QString targetBefore = OddFiles::describe(target);
        QVERIFY(connectWithValues(0x0100));

        const int mark = bench.console().size();
        keep()->trigger();
        QVERIFY(keep()->isChecked());
        QCOMPARE(OddFiles::describe(path), pathBefore);
        QCOMPARE(OddFiles::describe(target), targetBefore);
        QVERIFY2(bench.consoleSince(mark).contains("\"cfgs//checkboxes_100.cfg\" " + reason),
                 qPrintable(bench.consoleSince(mark)));
        QVERIFY(bench.consoleHtml().contains("#ff0000"));

        bench.stopAutosend();
        bench.clickOption(bench.optionBox("Fan"));
        QVERIFY(bench.waitForReceived("P0A1A 8004"));
        const int again = bench.console().size();
        QVERIFY(bench.request("0700"));
        QCOMPARE(OddFiles::describe(path), pathBefore);
        QCOMPARE(OddFiles::describe(target), targetBefore);
        QVERIFY(bench.consoleSince(again).contains("\"cfgs//checkboxes_100.cfg\" " + reason));
        QCOMPARE(QDir(cfgsDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                 QStringList({"checkboxes_100.cfg"}));
    }

    // Only the file's own name is held to the plain-file rule: a "cfgs" folder that is a link
    // to a folder elsewhere is followed, both to write the file and to read it back.
    void aLinkedFolderIsFollowed()
    {
        const QString elsewhere
            = QDir::current().absoluteFilePath(QStringLiteral("cfgs-elsewhere"));
        QDir(elsewhere).removeRecursively();
        QVERIFY(QDir().mkdir(elsewhere));
        QVERIFY(QFile::link(elsewhere, cfgsDir));
        QVERIFY(connectWithValues(0x0100));
        const int mark = bench.console().size();
        keep()->trigger();
        QCOMPARE(OddFiles::describe(cfgsDir), "link to " + elsewhere);
        QCOMPARE(readFile(elsewhere + "/checkboxes_100.cfg"),
                 QByteArray("0700:18\n0A1A:3\n0B00:65531\n"));
        QVERIFY2(!bench.consoleHtml().contains("#ff0000"), qPrintable(bench.consoleSince(mark)));

        // Read back at the next load: the remembered Fan bit (0A1A 0x0004, off in the file) is
        // put back on a device that has it on.
        bench.window.reset();
        bench.sim->setRegister("0A1A", 0x0007);
        bench.sim->clearReceived();
        bench.makeWindow();
        QVERIFY(bench.connectAndLoad());
        QVERIFY(!bench.console().contains("is not exists"));
        QVERIFY(bench.waitForReceived("P0A1A 4004"));
        QCOMPARE(OddFiles::describe(cfgsDir), "link to " + elsewhere);
        QFile::remove(cfgsDir);
        QDir(elsewhere).removeRecursively();
    }

    void directoryInPlaceOfTheFileIsReported()
    {
        QVERIFY(QDir().mkpath("cfgs/checkboxes_100.cfg"));
        QVERIFY(writeFile("cfgs/checkboxes_100.cfg/inside", "kept"));
        QVERIFY(connectWithValues(0x0100));
        const int mark = bench.console().size();
        keep()->trigger();
        QVERIFY(!bench.consoleSince(mark).trimmed().isEmpty());
        QCOMPARE(readFile("cfgs/checkboxes_100.cfg/inside"), QByteArray("kept"));
        QCOMPARE(QDir(cfgsDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList({"checkboxes_100.cfg"}));
    }
};

QTEST_MAIN(tst_KeepCheckboxes)
#include "tst_keepcheckboxes.moc"

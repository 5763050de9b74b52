#include "mainwindowharness.h"

#include "tests/support/boxanswerer.h"
#include "tests/support/oddfiles.h"
#include "tests/support/pipewatch.h"

#include <QDir>
#include <QStatusBar>

#include <csignal>
#include <sys/stat.h>

using namespace Harness;

namespace {
const quint16 fullModelId = 0x0100;
const quint16 noFirstRegisterModelId = 0x0101;
const quint16 signedModelId = 0x0102;
const quint16 lowerCaseModelId = 0x0103;

// Model 0100 has the registers 0100, 0150, 0200, 0700 and 0A1A with options on 0700 and 0A1A;
// model 0101 has 0200 without 0100, no 0700, and an option on 0A1A; model 0102 has the signed
// register 0B00 beside 0100, 0150, 0700 and 0A1A, and two options on 0700; model 0103 has
// 0100, 0102, 0150, 0200, 0700, 0A1A and "0b0b", a code written in lower case that the device
// answers as 0B0B, with options on 0700 and 0A1A.
QByteArray testConfig()
{
    return R"(<Config>
<CommonIDDevices>
    <CIDD id="0100">Full model</CIDD>
    <CIDD id="0101">Model without 0100</CIDD>
    <CIDD id="0102">Model with a signed register</CIDD>
    <CIDD id="0103">Model with a lower-case code</CIDD>
    <BaudRate value="115200"/>
</CommonIDDevices>
<Device id="0100" name="Full">
    <Commands>
        <Command code="0A1A"/>
        <Command code="0700"/>
        <Command code="0200"/>
        <Command code="0150"/>
        <Command code="0100"/>
    </Commands>
    <ParamControls><Param real="0150">Reading</Param></ParamControls>
    <BinaryOptions>
        <CheckBox code="0700" mask="0004" onCommand="8004" offCommand="4004">Modulation</CheckBox>
        <CheckBox code="0700" mask="0008" onCommand="8008" offCommand="4008">Trigger</CheckBox>
        <CheckBox code="0A1A" mask="0001" onCommand="8001" offCommand="4001">Fan</CheckBox>
    </BinaryOptions>
</Device>
<Device id="0101" name="Partial">
    <Commands>
        <Command code="0150"/>
        <Command code="0200"/>
        <Command code="0A1A"/>
    </Commands>
    <ParamControls><Param real="0150">Reading</Param></ParamControls>
    <BinaryOptions>
        <CheckBox code="0A1A" mask="0001" onCommand="8001" offCommand="4001">Fan</CheckBox>
    </BinaryOptions>
</Device>
<Device id="0102" name="Signed">
    <Commands>
        <Command code="0100"/>
        <Command code="0150"/>
        <Command code="0700"/>
        <Command code="0A1A"/>
        <Command code="0B00" isSigned="true"/>
    </Commands>
    <ParamControls><Param real="0150">Reading</Param></ParamControls>
    <BinaryOptions>
        <CheckBox code="0700" mask="0004" onCommand="8004" offCommand="4004">Modulation</CheckBox>
        <CheckBox code="0700" mask="0008" onCommand="8008" offCommand="4008">Trigger</CheckBox>
    </BinaryOptions>
</Device>
<Device id="0103" name="Lower case">
    <Commands>
        <Command code="0100"/>
        <Command code="0102"/>
        <Command code="0150"/>
        <Command code="0200"/>
        <Command code="0700"/>
        <Command code="0A1A"/>
        <Command code="0b0b"/>
    </Commands>
    <ParamControls><Param real="0150">Reading</Param></ParamControls>
    <BinaryOptions>
        <CheckBox code="0700" mask="0004" onCommand="8004" offCommand="4004">Modulation</CheckBox>
        <CheckBox code="0A1A" mask="0001" onCommand="8001" offCommand="4001">Fan</CheckBox>
    </BinaryOptions>
</Device>
</Config>
)";
}

// While the next modal dialog of the kind (a message box, or else a file dialog) is open, `act`
// runs once; once `done` holds, `answer` closes the dialog. Returns at once; the steps happen
// from the event loop of the dialog.
void actWhileNextDialogIsOpen(bool messageBox, const std::function<void()> &act,
                              const std::function<bool()> &done,
                              const std::function<void(QWidget *)> &answer)
{
    auto *timer = new QTimer(qApp);
    auto acted = std::make_shared<bool>(false);
    auto deadline = std::make_shared<QDeadlineTimer>(patienceMs);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [=]() {
        QWidget *modal = QApplication::activeModalWidget();
        const bool wanted = modal && modal->isVisible()
                            && (messageBox ? qobject_cast<QMessageBox *>(modal) != nullptr
                                           : qobject_cast<QFileDialog *>(modal) != nullptr);
        if (wanted && !*acted) {
            *acted = true;
            act();
            return;
        }
        if (wanted && done()) {
            timer->stop();
            timer->deleteLater();
            answer(modal);
            return;
        }
        if (deadline->hasExpired()) {
            timer->stop();
            timer->deleteLater();
            if (wanted)
                modal->close();
        }
    });
    timer->start();
}

QStringList stringList(const QVariantList &list)
{
    QStringList out;
    for (const QVariant &entry : list)
        out << entry.toString();
    return out;
}

} // namespace

// Settings files: what is saved, how a file is read back and sent, the device check, and the
// list of recent files in the File menu.
class tst_SavedSettings : public QObject
{
    Q_OBJECT

    Bench bench;
    QString folder;

    QString path(const QString &name) const { return folder + QLatin1Char('/') + name; }

    // Connects with known values, waits until every register has been read and stops polling.
    bool connectQuietly(quint16 modelId = fullModelId)
    {
        bench.sim->setModelId(modelId);
        bench.sim->setRegister("0100", 0x03E8);
        bench.sim->setRegister("0150", 0x1234);
        bench.sim->setRegister("0200", 0x00FF);
        bench.sim->setRegister("0700", 0x0004);
        bench.sim->setRegister("0A1A", 0x0003);
        if (!bench.window)
            bench.makeWindow();
        if (!bench.connectAndLoad() || !bench.waitForConsole("<- K0A1A"))
            return false;
        bench.stopAutosend();
        return bench.request("0150");
    }

    void save(const QString &chosen, bool overwrite = false)
    {
        chooseInNextFileDialog(chosen);
        if (overwrite)
            answerNextDialog("Yes");
        bench.action("actionSave_settings")->trigger();
    }

    void load(const QString &chosen)
    {
        chooseInNextFileDialog(chosen);
        bench.action("actionLoad_settings")->trigger();
    }

    QStringList recentEntries() const
    {
        QStringList out;
        for (QAction *action : bench.menu("menuFile")->actions()) {
            if (action->text().startsWith(folder))
                out << action->text();
        }
        return out;
    }

    QAction *recentEntry(const QString &path) const
    {
        for (QAction *action : bench.menu("menuFile")->actions()) {
            if (action->text() == path)
                return action;
        }
        return nullptr;
    }

    QStringList setCommandsSince(int count) const
    {
        QStringList out;
        for (const QByteArray &line : bench.received().mid(count)) {
            if (line.startsWith('P'))
                out << QString::fromLatin1(line);
        }
        return out;
    }

    QString statusText() const { return bench.child<QStatusBar>("statusBar")->currentMessage(); }

private slots:
    void initTestCase()
    {
        std::signal(SIGXFSZ, SIG_IGN);
        folder = QDir::current().absoluteFilePath("saved");
    }

    void init()
    {
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(installConfig(testConfig()));
        QVERIFY(bench.openDevice());
        globalAppSettings.setKeepCheckboxesFlag(false);
        globalAppSettings.setRecentOpenFiles({});
        globalAppSettings.setLastSaveDirectory(folder);
    }

    void cleanup() { bench.reset(); }

    // After the device line: 0100, 0150, 0200 and 0A1A in code order (0700 left out), then one
    // 0700 line per option, whatever the option's register.
    void savesTheDeviceLineTheRegistersAndTheOptions()
    {
        QVERIFY(connectQuietly());
        QVERIFY(bench.optionBox("Modulation")->isChecked());
        QVERIFY(!bench.optionBox("Trigger")->isChecked());
        QVERIFY(bench.optionBox("Fan")->isChecked());
        save(path("values"));
        QCOMPARE(readFile(path("values.zvt")),
                 QByteArray("DEVICE:0100\n0100:03E8\n0150:1234\n0200:00FF\n0A1A:0003\n"
                            "0700:8004\n0700:4008\n0700:8001\n"));
        QCOMPARE(globalAppSettings.lastSaveDirectory(), folder);
        QCOMPARE(stringList(globalAppSettings.recentOpenFiles()),
                 QStringList({path("values.zvt")}));
        QCOMPARE(recentEntries(), QStringList({path("values.zvt")}));
        QVERIFY(recentEntry(path("values.zvt"))->isEnabled());
    }

    void noSecondRegisterWithoutTheFirstAndNoOptionLinesWithout0700()
    {
        QVERIFY(connectQuietly(noFirstRegisterModelId));
        save(path("partial.zvt"));
        QCOMPARE(readFile(path("partial.zvt")), QByteArray("DEVICE:0101\n0150:1234\n0A1A:0003\n"));
    }

    void theExtensionIsAddedUnlessItEndsTheName_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("values") << "values"
                                << "values.zvt";
        QTest::newRow("values.zvt") << "values.zvt"
                                    << "values.zvt";
        QTest::newRow("values.ZVT") << "values.ZVT"
                                    << "values.ZVT.zvt";
    }

    void theExtensionIsAddedUnlessItEndsTheName()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QVERIFY(connectQuietly());
        save(path(chosen));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList({written}));
        QCOMPARE(stringList(globalAppSettings.recentOpenFiles()), QStringList({path(written)}));
    }

    void cancelledDialogChangesNothing()
    {
        QVERIFY(connectQuietly());
        globalAppSettings.setLastSaveDirectory(QDir::homePath());
        save(QString());
        QVERIFY(QDir(folder).entryList(QDir::Files).isEmpty());
        QVERIFY(globalAppSettings.recentOpenFiles().isEmpty());
        QCOMPARE(globalAppSettings.lastSaveDirectory(), QDir::homePath());
    }

    void nothingIsSavedWithoutALoadedDescription()
    {
        bench.makeWindow();
        // Should a dialog open, the first turn of its event loop notes and closes it.
        bool dialogOpened = false;
        QTimer::singleShot(0, qApp, [&dialogOpened]() {
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                dialogOpened = true;
                dialog->reject();
            }
        });
        QMetaObject::invokeMethod(bench.window.get(), "saveSettingsSlot");
        QCoreApplication::processEvents();
        QVERIFY(!dialogOpened);
        QVERIFY(QDir(folder).entryList(QDir::Files).isEmpty());
        QVERIFY(globalAppSettings.recentOpenFiles().isEmpty());
    }

    // At most five, newest first; a sixth drops the oldest; saving a listed file again moves
    // it to the top without a second entry.
    void recentFilesList()
    {
        QVERIFY(connectQuietly());
        for (int i = 1; i <= 6; ++i)
            save(path(QStringLiteral("f%1.zvt").arg(i)));
        const QStringList newestFirst
            = {path("f6.zvt"), path("f5.zvt"), path("f4.zvt"), path("f3.zvt"), path("f2.zvt")};
        QCOMPARE(stringList(globalAppSettings.recentOpenFiles()), newestFirst);
        QCOMPARE(recentEntries(), newestFirst);

        save(path("f4.zvt"), true);
        const QStringList moved
            = {path("f4.zvt"), path("f6.zvt"), path("f5.zvt"), path("f3.zvt"), path("f2.zvt")};
        QCOMPARE(stringList(globalAppSettings.recentOpenFiles()), moved);
        QCOMPARE(recentEntries(), moved);
        for (const QString &entry : moved)
            QVERIFY(recentEntry(entry)->isEnabled());

        // The list survives the window; entries made while the link is down are disabled.
        bench.window.reset();
        bench.makeWindow();
        QCOMPARE(recentEntries(), moved);
        QVERIFY(!recentEntry(path("f4.zvt"))->isEnabled());
    }

    void missingRecentFileLeavesTheList()
    {
        QVERIFY(connectQuietly());
        save(path("a.zvt"));
        save(path("b.zvt"));
        QCOMPARE(recentEntries(), QStringList({path("b.zvt"), path("a.zvt")}));
        QVERIFY(QFile::remove(path("a.zvt")));
        const int mark = bench.console().size();
        const int sent = bench.received().size();
        auto box = answerNextDialogSeen("OK");
        recentEntry(path("a.zvt"))->trigger();
        const QString message
            = QStringLiteral("Settings file \"%1\" is not exist.").arg(path("a.zvt"));
        QVERIFY(box->seen);
        QCOMPARE(box->title, QStringLiteral("Settings file wasn't loaded"));
        QCOMPARE(box->text, message);
        // A file name is shown as written, never read as markup.
        QCOMPARE(box->textFormat, Qt::PlainText);
        QVERIFY(bench.consoleSince(mark).contains(message));
        QCOMPARE(stringList(globalAppSettings.recentOpenFiles()), QStringList({path("b.zvt")}));
        QCOMPARE(recentEntries(), QStringList({path("b.zvt")}));
        QVERIFY(setCommandsSince(sent).isEmpty());
    }

    void fileDeletedOutsideDisappearsAtTheNextRefresh()
    {
        QVERIFY(connectQuietly());
        save(path("a.zvt"));
        save(path("b.zvt"));
        QVERIFY(QFile::remove(path("b.zvt")));
        save(path("c.zvt"));
        QCOMPARE(recentEntries(), QStringList({path("c.zvt"), path("a.zvt")}));
        QCOMPARE(stringList(globalAppSettings.recentOpenFiles()),
                 QStringList({path("c.zvt"), path("a.zvt")}));
    }

    // "0100:", ":0100", "0100:12:34" and "nonsense" are named and not sent; "0100::12" is key
    // 0100 and value 12; an empty line is passed over; a lower-case device line is a device line.
    void loadingSendsEveryValueLine()
    {
        QVERIFY(connectQuietly());
        QVERIFY(writeFile(path("in.zvt"), "DEVICE:0100\n0100:03E8\n0100:\n:0100\n0100:12:34\n"
                                          "0100::12\r\n\ndevice:0100\n0150:abcd\nnonsense\n"));
        const int mark = bench.console().size();
        const int sent = bench.received().size();
        globalAppSettings.setLastSaveDirectory(QDir::homePath());
        load(path("in.zvt"));
        QVERIFY(waitUntil([&]() { return setCommandsSince(sent).size() >= 3; }));
        QVERIFY(bench.request("0150"));
        // In the file's order: a value that the file gives twice ends as its last line says.
        QCOMPARE(setCommandsSince(sent), QStringList({"P0100 03E8", "P0100 12", "P0150 ABCD"}));
        const QString note
            = QStringLiteral("Load config file \"%1\" for devID: 256").arg(path("in.zvt"));
        QCOMPARE(bench.consoleSince(mark).count(note), 2);
        QVERIFY(!bench.consoleSince(mark).contains("another device"));
        QCOMPARE(bench.consoleSince(mark).count(" is not sent: "), 4);
        // The folder of the chosen file is remembered.
        QCOMPARE(globalAppSettings.lastSaveDirectory(), folder);
    }

    void fileWithoutDeviceLineIsSentWhole()
    {
        QVERIFY(connectQuietly());
        QVERIFY(writeFile(path("any.zvt"), "0100:0001\n0150:0002\n"));
        const int sent = bench.received().size();
        load(path("any.zvt"));
        QVERIFY(waitUntil([&]() { return setCommandsSince(sent).size() >= 2; }));
        QCOMPARE(setCommandsSince(sent), QStringList({"P0100 0001", "P0150 0002"}));
    }

    // The whole file is read before anything is sent: a device line for another model, also
    // after the first value lines, sends nothing of the file.
    void fileForAnotherDeviceStopsWithBothMessages()
    {
        QVERIFY(connectQuietly());
        QVERIFY(writeFile(path("other.zvt"), "0100:0001\nDEVICE:0021\n0150:0002\n"));
        const int mark = bench.console().size();
        const int sent = bench.received().size();
        auto box = answerNextDialogSeen("OK");
        load(path("other.zvt"));
        QVERIFY(box->seen);
        QCOMPARE(box->title, QStringLiteral("Config file wasn't loaded"));
        QCOMPARE(box->text,
                 QStringLiteral("This configuration file was created for another device"));
        QVERIFY(bench.consoleSince(mark).contains(
            "This configuration file was created for another device"));
        QVERIFY(bench.request("0150"));
        QVERIFY(setCommandsSince(sent).isEmpty());
        // Polling goes on as before once the box is closed.
        bench.window->comSetDataTransfer(true);
        const int reads = bench.received().size();
        QVERIFY(bench.waitForReceivedCount(reads + 3));
    }

    // Every device line is checked, however it is written; one that names another model or
    // no model that can be read refuses the whole file. Connected to model 0100.
    void everyDeviceLineIsChecked_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("tab after the id") << QByteArray("DEVICE:0021\t\n0100:0077\n") << false;
        QTest::newRow("blanks around key and id")
            << QByteArray(" DEVICE \t: 0021 \n0100:0077\n") << false;
        QTest::newRow("lower case with a tab") << QByteArray("device:0021\t\n0100:0077\n") << false;
        QTest::newRow("letter outside ASCII after the id")
            << QByteArray("DEVICE:0100\xc3\xa9\n0100:0077\n") << false;
        QTest::newRow("control character in the id") << QByteArray("DEVICE:01\x01"
                                                                   "00\n0100:0077\n")
                                                     << false;
        QTest::newRow("a third piece") << QByteArray("DEVICE:0100:x\n0100:0077\n") << false;
        QTest::newRow("no id") << QByteArray("DEVICE:\n0100:0077\n") << false;
        QTest::newRow("no separator") << QByteArray("DEVICE\n0100:0077\n") << false;
        QTest::newRow("id above 16 bits") << QByteArray("DEVICE:10100\n0100:0077\n") << false;
        QTest::newRow("second device line for another model")
            << QByteArray("DEVICE:0100\n0100:0077\nDEVICE:0021\n0150:0002\n") << false;
        QTest::newRow("device line after the values")
            << QByteArray("0100:0077\n0150:0002\nDEVICE:0021\n") << false;
        QTest::newRow("blanks and a tab around the own id")
            << QByteArray(" device\t:\t0100 \r\n0100:0077\r\n") << true;
        QTest::newRow("own id in lower case and short")
            << QByteArray("DEVICE:100\n0100:0077\n") << true;
    }

    void everyDeviceLineIsChecked()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, accepted);
        QVERIFY(connectQuietly());
        QVERIFY(writeFile(path("in.zvt"), content));
        const int mark = bench.console().size();
        const int sent = bench.received().size();
        // A refusal is answered as the operator would; an accepted file opens no box (should
        // one open, the first turn of its event loop notes and closes it).
        auto box = accepted ? std::make_shared<SeenDialog>() : answerNextDialogSeen("OK");
        if (accepted) {
            QTimer::singleShot(0, qApp, [box]() {
                if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                    box->seen = true;
                    dialog->reject();
                }
            });
        }
        QMetaObject::invokeMethod(bench.window.get(), "readSettingsFile",
                                  Q_ARG(QString, path("in.zvt")));
        const QString note
            = QStringLiteral("Load config file \"%1\" for devID: 256").arg(path("in.zvt"));
        if (accepted) {
            QVERIFY(!box->seen);
            QVERIFY(bench.waitForReceived("P0100 0077"));
            QVERIFY(bench.consoleSince(mark).contains(note));
            QVERIFY(!bench.consoleSince(mark).contains("another device"));
            return;
        }
        QVERIFY(box->seen);
        QCOMPARE(box->title, QStringLiteral("Config file wasn't loaded"));
        QVERIFY(bench.consoleSince(mark).contains(
            "This configuration file was created for another device"));
        QVERIFY(!bench.consoleSince(mark).contains(note));
        QVERIFY(bench.request("0150"));
        QVERIFY(setCommandsSince(sent).isEmpty());
    }

    // A device line whose id does not read as hexadecimal reads 0, another device here.
    void unreadableDeviceIdIsAnotherDevice()
    {
        QVERIFY(connectQuietly());
        QVERIFY(writeFile(path("zz.zvt"), "DEVICE:zz\n0150:0002\n"));
        const int sent = bench.received().size();
        auto box = answerNextDialogSeen("OK");
        load(path("zz.zvt"));
        QVERIFY(box->seen);
        QVERIFY(bench.request("0150"));
        QVERIFY(setCommandsSince(sent).isEmpty());
    }

    void fileNameWithPerCentSignStaysWhole()
    {
        QVERIFY(connectQuietly());
        QVERIFY(writeFile(path("a%2b.zvt"), "DEVICE:0100\n"));
        const int mark = bench.console().size();
        load(path("a%2b.zvt"));
        QVERIFY(bench.consoleSince(mark).contains(
            QStringLiteral("Load config file \"%1\" for devID: 256").arg(path("a%2b.zvt"))));
    }

    // A line that cannot be a command of the line grammar (a code or a value of more than four
    // characters) is named and not sent: a line of a megabyte sends nothing, shows no more than
    // the start of its text, and the window goes on at once. Loaded from the recent-file entry.
    void linesLongerThanACommandArePassedOver()
    {
        const QByteArray content = "DEVICE:0100\n0100:0001\n0150:" + QByteArray(1000000, 'A')
                                   + "\n0A1A:00001\n01500:0002\n0150:0002\n";
        QVERIFY(writeFile(path("long.zvt"), content));
        globalAppSettings.setRecentOpenFiles({path("long.zvt")});
        QVERIFY(connectQuietly());
        const int sent = bench.received().size();
        QAction *entry = recentEntry(path("long.zvt"));
        QVERIFY(entry);
        entry->trigger();
        QVERIFY(waitUntil([&]() { return setCommandsSince(sent).size() >= 2; }));
        QVERIFY(bench.request("0150"));
        QCOMPARE(setCommandsSince(sent), QStringList({"P0100 0001", "P0150 0002"}));
        QVERIFY(!bench.console().contains(QString(64, 'A')));
        for (const QByteArray &line : bench.received())
            QVERIFY2(line.size() <= 10, line.left(20).constData());
        for (const int number : {3, 4, 5})
            QVERIFY(bench.console().contains(
                QStringLiteral("Settings file \"%1\", line %2 is not sent: ")
                    .arg(path("long.zvt"))
                    .arg(number)));
    }

    // A line that is not a register code of four hexadecimal digits, a colon and a value of one
    // to four is named in red, with its number and what is wrong, and not sent; the others go
    // out in the file's order. No line puts more than one command on the wire.
    void malformedLinesAreNamedAndNotSent()
    {
        QVERIFY(connectQuietly());
        QVERIFY(writeFile(path("bad.zvt"), "DEVICE:0100\n"    // 1
                                           "0100:0001\n"      // 2
                                           "J070:2\n"         // 3
                                           "ZZZZ:ZZZZ\n"      // 4
                                           "0150:0002\n"      // 5
                                           "07:1\n"           // 6
                                           " : \n"            // 7
                                           "0100:1 2\n"       // 8
                                           "0100:01\vJ0702\n" // 9
                                           "0100:12:34\n"     // 10
                                           "0150:abcd\n"      // 11
                                           "\n"               // 12
                                           "0A1A:00001\n"     // 13
                                           "0100:-1\n"        // 14
                                           "0150:0003\n"      // 15
                                           "nonsense\n"));    // 16
        const int mark = bench.console().size();
        const int sent = bench.received().size();
        load(path("bad.zvt"));
        QVERIFY(waitUntil([&]() { return setCommandsSince(sent).size() >= 4; }));
        QVERIFY(bench.request("0150"));
        QCOMPARE(setCommandsSince(sent),
                 QStringList({"P0100 0001", "P0150 0002", "P0150 ABCD", "P0150 0003"}));

        const QString start = QStringLiteral("Settings file \"%1\", line ").arg(path("bad.zvt"));
        const QString code = QStringLiteral(" is not a register code (four hexadecimal digits)");
        const QString value = QStringLiteral(" is not a value (one to four hexadecimal digits)");
        const QString pieces
            = QStringLiteral(" is not a register code and a value with a colon between them");
        const QStringList named = {
            start + "3 is not sent: \"J070\"" + code,
            start + "4 is not sent: \"ZZZZ\"" + code,
            start + "6 is not sent: \"07\"" + code,
            start + "7 is not sent: \" \"" + code,
            start + "8 is not sent: \"1 2\"" + value,
            start + "9 is not sent: \"01\\x0BJ0702\"" + value,
            start + "10 is not sent: \"0100:12:34\"" + pieces,
            start + "13 is not sent: \"00001\"" + value,
            start + "14 is not sent: \"-1\"" + value,
            start + "16 is not sent: \"nonsense\"" + pieces,
        };
        QStringList shown;
        for (const QString &line : bench.consoleSince(mark).split(QLatin1Char('\n'))) {
            if (line.contains(" is not sent: "))
                shown << line;
        }
        QCOMPARE(shown, named);
        // In red: the status bar shows the last of them.
        QCOMPARE(statusText(), named.last());
    }

    // A file of many bad lines names the first twenty and counts the rest in one line.
    void manyMalformedLinesAreCounted()
    {
        QVERIFY(connectQuietly());
        QByteArray content = "DEVICE:0100\n";
        for (int i = 0; i < 300; ++i)
            content += "x:y\n";
        content += "0100:0005\n";
        QVERIFY(writeFile(path("many.zvt"), content));
        const int mark = bench.console().size();
        const int sent = bench.received().size();
        load(path("many.zvt"));
        QVERIFY(bench.waitForReceived("P0100 0005"));
        QVERIFY(bench.request("0150"));
        QCOMPARE(setCommandsSince(sent), QStringList({"P0100 0005"}));
        const QString since = bench.consoleSince(mark);
        QCOMPARE(since.count(" is not sent: "), 20);
        QVERIFY(since.contains(
            QStringLiteral("Settings file \"%1\", line 21 is not sent: ").arg(path("many.zvt"))));
        const QString counted = QStringLiteral("Settings file \"%1\": 280 more lines are not "
                                               "sent, for texts that do not fit a command")
                                    .arg(path("many.zvt"));
        QCOMPARE(since.count(counted), 1);
    }

    // What the program writes it reads back whole: the negative value of a signed register as
    // its four-digit two's complement and the option lines "0700:<on or off command>".
    void theProgramsOwnFileLoadsWhole()
    {
        bench.sim->setRegister("0B00", 0xFFFB);
        QVERIFY(connectQuietly(signedModelId));
        QVERIFY(bench.request("0B00"));
        save(path("own.zvt"));
        QCOMPARE(readFile(path("own.zvt")),
                 QByteArray("DEVICE:0102\n0100:03E8\n0150:1234\n0A1A:0003\n0B00:FFFB\n"
                            "0700:8004\n0700:4008\n"));
        const int mark = bench.console().size();
        const int sent = bench.received().size();
        load(path("own.zvt"));
        QVERIFY(waitUntil([&]() { return setCommandsSince(sent).size() >= 6; }));
        QVERIFY(bench.request("0150"));
        QCOMPARE(setCommandsSince(sent), QStringList({"P0100 03E8", "P0150 1234", "P0A1A 0003",
                                                      "P0B00 FFFB", "P0700 8004", "P0700 4008"}));
        QVERIFY(!bench.consoleSince(mark).contains(" is not sent"));
    }

    // What the device has not sent is not saved, and loading the file sends nothing for it: a
    // register that answers only 'E' and the options of a register that has not answered. They
    // are named once; every other line is as a full polling pass gives it, the register that
    // the description writes in lower case (0b0b, answered as 0B0B) included.
    void whatTheDeviceHasNotSentIsNotSaved_data()
    {
        QTest::addColumn<QStringList>("rejected");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("named");
        QTest::newRow("every register answers, the lower-case one too")
            << QStringList()
            << QByteArray("DEVICE:0103\n0100:03E8\n0102:0123\n0150:1234\n0200:00FF\n0A1A:0003\n"
                          "0B0B:0BBB\n0700:8004\n0700:8001\n")
            << QString();
        QTest::newRow("the current's maximum answers 'E'")
            << QStringList({"0102"})
            << QByteArray("DEVICE:0103\n0100:03E8\n0150:1234\n0200:00FF\n0A1A:0003\n"
                          "0B0B:0BBB\n0700:8004\n0700:8001\n")
            << "0102";
        QTest::newRow("0100 answers 'E', 0200 stays")
            << QStringList({"0100"})
            << QByteArray("DEVICE:0103\n0102:0123\n0150:1234\n0200:00FF\n0A1A:0003\n"
                          "0B0B:0BBB\n0700:8004\n0700:8001\n")
            << "0100";
        QTest::newRow("0700 answers 'E': its option is left out")
            << QStringList({"0700"})
            << QByteArray("DEVICE:0103\n0100:03E8\n0102:0123\n0150:1234\n0200:00FF\n0A1A:0003\n"
                          "0B0B:0BBB\n0700:8001\n")
            << "0700";
        QTest::newRow("three answer 'E'")
            << QStringList({"0100", "0102", "0200"})
            << QByteArray("DEVICE:0103\n0150:1234\n0A1A:0003\n0B0B:0BBB\n0700:8004\n0700:8001\n")
            << "0100, 0102, 0200";
    }

    void whatTheDeviceHasNotSentIsNotSaved()
    {
        QFETCH(QStringList, rejected);
        QFETCH(QByteArray, content);
        QFETCH(QString, named);
        bench.sim->setRegister("0102", 0x0123);
        bench.sim->setRegister("0B0B", 0x0BBB);
        bench.sim->setRejectedRegisters(rejected);
        QVERIFY(connectQuietly(lowerCaseModelId));
        // Every register has been asked for, the rejected ones in vain.
        QVERIFY(bench.request("0B0B"));
        for (const QString &code : rejected)
            QVERIFY(bench.received().contains("J" + code.toLatin1()));
        const int mark = bench.console().size();
        save(path("values.zvt"));
        QCOMPARE(readFile(path("values.zvt")), content);
        if (named.isEmpty()) {
            QVERIFY2(!bench.consoleSince(mark).contains("is saved without"),
                     qPrintable(bench.consoleSince(mark)));
        } else {
            const QString message = QStringLiteral("Settings file \"%1\" is saved without %2: the "
                                                   "device has sent no value for them")
                                        .arg(path("values.zvt"), named);
            QCOMPARE(bench.consoleSince(mark).count("is saved without"), 1);
            QVERIFY2(bench.consoleSince(mark).contains(message),
                     qPrintable(bench.consoleSince(mark)));
            QCOMPARE(statusText(), message);
        }

        // Loaded with every register answering again: nothing goes out for the missing ones.
        bench.sim->setRejectedRegisters({});
        const int sent = bench.received().size();
        load(path("values.zvt"));
        QStringList expected;
        for (const QByteArray &line : content.split('\n').mid(1)) {
            if (!line.isEmpty())
                expected << "P" + QString::fromLatin1(line).replace(':', ' ');
        }
        QVERIFY(waitUntil([&]() { return setCommandsSince(sent).size() >= expected.size(); }));
        QVERIFY(bench.request("0150"));
        QCOMPARE(setCommandsSince(sent), expected);
    }

    // A save before the first polling pass: the description is loaded, but no register has
    // answered yet. The file holds the device line alone, names every register, and loads as
    // nothing at all.
    void aSaveBeforeTheFirstPollingPassHoldsNoValue()
    {
        bench.sim->setModelId(fullModelId);
        bench.makeWindow();
        auto *buffer = consoleView(bench.window.get())->findChild<ConsoleBuffer *>();
        QVERIFY(buffer);
        DeviceSimulator *sim = bench.sim.get();
        // The device falls silent as the load ends, before the first register is asked for.
        QMetaObject::Connection silence
            = connect(buffer, &ConsoleBuffer::lineAppended, sim, [sim](const QString &line) {
                  if (line.contains("Config is loaded successful!"))
                      sim->setSilent(true);
              });
        QVERIFY(bench.connectAndLoad());
        disconnect(silence);
        const int mark = bench.console().size();
        save(path("early.zvt"));
        QCOMPARE(readFile(path("early.zvt")), QByteArray("DEVICE:0100\n"));
        const QString message = QStringLiteral("Settings file \"%1\" is saved without 0100, 0150, "
                                               "0200, 0700, 0A1A: the device has sent no value "
                                               "for them")
                                    .arg(path("early.zvt"));
        QVERIFY2(bench.consoleSince(mark).contains(message), qPrintable(bench.consoleSince(mark)));

        // The device answers again; once every register is read, the file sends nothing.
        sim->setSilent(false);
        QVERIFY(bench.waitForConsoleSince(mark, "<- K0A1A"));
        bench.stopAutosend();
        QVERIFY(bench.request("0150"));
        const int again = bench.console().size();
        const int sent = bench.received().size();
        load(path("early.zvt"));
        QVERIFY(bench.waitForConsoleSince(
            again,
            QStringLiteral("Load config file \"%1\" for devID: 256").arg(path("early.zvt"))));
        QVERIFY(bench.request("0150"));
        QVERIFY(setCommandsSince(sent).isEmpty());
    }

    // The question is asked about the name that is written, whatever was typed: "noext" is
    // written as noext.zvt, so an existing noext.zvt is not replaced without it, and values.ZVT
    // is written as values.ZVT.zvt. A file of the typed name that is not written is not asked
    // about. "No" leaves the file as it was and lists nothing; "Yes" replaces it.
    void theQuestionIsAboutTheNameWritten_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("written");
        QTest::addColumn<bool>("asked");
        QTest::newRow("noext, noext.zvt there") << "noext"
                                                << "noext.zvt"
                                                << "noext.zvt" << true;
        QTest::newRow("values.zvt there") << "values.zvt"
                                          << "values.zvt"
                                          << "values.zvt" << true;
        QTest::newRow("values.ZVT, values.ZVT.zvt there") << "values.ZVT"
                                                          << "values.ZVT.zvt"
                                                          << "values.ZVT.zvt" << true;
        QTest::newRow("values.ZVT there, not written") << "values.ZVT"
                                                       << "values.ZVT"
                                                       << "values.ZVT.zvt" << false;
        QTest::newRow("noext there, not written") << "noext"
                                                  << "noext"
                                                  << "noext.zvt" << false;
        QTest::newRow("no.dot.zvt there") << "no.dot"
                                          << "no.dot.zvt"
                                          << "no.dot.zvt" << true;
    }

    void theQuestionIsAboutTheNameWritten()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, existing);
        QFETCH(QString, written);
        QFETCH(bool, asked);
        QVERIFY(connectQuietly());
        const QByteArray old = "DEVICE:0100\n0100:0001\n";
        QVERIFY(writeFile(path(existing), old));
        const QByteArray saved = "DEVICE:0100\n0100:03E8\n0150:1234\n0200:00FF\n0A1A:0003\n"
                                 "0700:8004\n0700:4008\n0700:8001\n";
        const QString question
            = QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(written);
        {
            BoxAnswerer answerer("No");
            save(path(chosen));
            if (asked) {
                QCOMPARE(answerer.texts, QStringList({question}));
                QCOMPARE(answerer.titles, QStringList({"Select file"}));
                QCOMPARE(readFile(path(written)), old);
                QVERIFY(globalAppSettings.recentOpenFiles().isEmpty());
            } else {
                QCOMPARE(answerer.texts, QStringList());
                QCOMPARE(readFile(path(written)), saved);
            }
        }
        if (asked) {
            BoxAnswerer answerer("Yes");
            save(path(chosen));
            QCOMPARE(answerer.texts, QStringList({question}));
            QCOMPARE(readFile(path(written)), saved);
        }
        QCOMPARE(readFile(path(existing)), existing == written ? saved : old);
        QCOMPARE(stringList(globalAppSettings.recentOpenFiles()), QStringList({path(written)}));
    }

    // A save target that is, after its links, no plain file is refused, naming it and where the
    // link leads: a named pipe is not opened (the window would wait for a reader for good) and
    // neither the link nor the pipe is replaced by a plain file. No question is asked and nothing
    // is listed. A link that names nothing yet leads to where the file is made. (What each kind
    // of target gets is the plain-file unit's table; here the window's road.)
    void aTargetThatIsNoPlainFileIsRefused_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("link to a named pipe") << true;
        QTest::newRow("link that names nothing") << false;
    }

    void aTargetThatIsNoPlainFileIsRefused()
    {
        QFETCH(bool, refused);
        QVERIFY(connectQuietly());
        const QString name = path("odd.zvt");
        const QString target = path("target");
        QVERIFY(QFile::link(target, name));
        if (refused)
            QVERIFY(::mkfifo(QFile::encodeName(target).constData(), 0600) == 0);
        const QString nameBefore = OddFiles::describe(name);
        const QString targetBefore = OddFiles::describe(target);
        const int mark = bench.console().size();
        BoxAnswerer answerer("Yes");
        save(name);
        QCOMPARE(answerer.texts, QStringList());
        QCOMPARE(OddFiles::describe(name), nameBefore);
        if (!refused) {
            QVERIFY(OddFiles::describe(target).startsWith("plain file: DEVICE:0100\n"));
            QCOMPARE(stringList(globalAppSettings.recentOpenFiles()), QStringList({name}));
            return;
        }
        QCOMPARE(OddFiles::describe(target), targetBefore);
        const QString message = "\"" + name + "\" is a link to \"" + target
                                + "\", which is not a plain file; it is not written";
        QVERIFY2(bench.consoleSince(mark).contains(message), qPrintable(bench.consoleSince(mark)));
        QCOMPARE(statusText(), message);
        QVERIFY(globalAppSettings.recentOpenFiles().isEmpty());
        QVERIFY(recentEntries().isEmpty());
        // The window goes on: polling answers at once.
        QVERIFY(bench.request("0150"));
    }

    // A file that exists but does not open: its error in red, nothing sent.
    void fileThatDoesNotOpenIsReported()
    {
        QVERIFY(QDir().mkpath(path("folder.zvt")));
        globalAppSettings.setRecentOpenFiles({path("folder.zvt")});
        QVERIFY(connectQuietly());
        const int sent = bench.received().size();
        QAction *entry = recentEntry(path("folder.zvt"));
        QVERIFY(entry);
        entry->trigger();
        QVERIFY(!statusText().isEmpty());
        QVERIFY(bench.request("0150"));
        QVERIFY(setCommandsSince(sent).isEmpty());
    }

    // A file that is no plain one (here a named pipe; every kind is the plain-file unit's) is not
    // read, not even opened: the reason in red, nothing sent, and the window goes on.
    void fileThatIsNoPlainFileIsNotRead()
    {
        QVERIFY(connectQuietly());
        PipeWatch pipe(path("odd.zvt"));
        QVERIFY(pipe.isMade());
        const int mark = bench.console().size();
        const int sent = bench.received().size();
        QMetaObject::invokeMethod(bench.window.get(), "readSettingsFile",
                                  Q_ARG(QString, path("odd.zvt")));
        const QString message = "\"" + path("odd.zvt") + "\" is not a plain file; it is not read";
        QVERIFY(bench.consoleSince(mark).contains(message));
        QCOMPARE(statusText(), message);
        QVERIFY(bench.request("0150"));
        QVERIFY(setCommandsSince(sent).isEmpty());
        QCOMPARE(pipe.readers(), 0);
    }

    // A file that names a model is refused when there is no model to check it against, with the
    // reason: the port is closed, or the device has not named its model yet (it cannot tell its
    // model, and the picker is open). Nothing is sent.
    void aFileNamingAModelWithNoneToCheckAgainstIsRefused_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("reason");
        QTest::newRow("port closed") << "port closed"
                                     << "the port is closed";
        QTest::newRow("model not named")
            << "model not named"
            << "the device has not named its model yet, so the model the file is for cannot be "
               "checked";
    }

    void aFileNamingAModelWithNoneToCheckAgainstIsRefused()
    {
        QFETCH(QString, road);
        QFETCH(QString, reason);
        QVERIFY(writeFile(path("in.zvt"), "DEVICE:0100\n0100:0001\n"));
        bench.makeWindow();
        if (road == QLatin1String("model not named")) {
            bench.sim->setModelId(0x0115);
            bench.clickConnect();
            QVERIFY(bench.waitForConsole("Please, select deivce model."));
        }
        const int mark = bench.console().size();
        auto box = answerNextDialogSeen("OK");
        QMetaObject::invokeMethod(bench.window.get(), "readSettingsFile",
                                  Q_ARG(QString, path("in.zvt")));
        const QString message
            = QStringLiteral("Settings file \"%1\" is not loaded: %2").arg(path("in.zvt"), reason);
        QVERIFY(box->seen);
        QCOMPARE(box->title, QStringLiteral("Config file wasn't loaded"));
        QCOMPARE(box->text, message);
        QVERIFY(bench.consoleSince(mark).contains(message));
        QVERIFY(!bench.consoleSince(mark).contains("another device"));
        QVERIFY(!bench.consoleSince(mark).contains("Load config file"));
        if (road == QLatin1String("port closed"))
            QVERIFY(bench.received().isEmpty());
        for (const QByteArray &line : bench.received())
            QVERIFY2(!line.startsWith('P'), line.constData());
    }

    // The new file is written aside and takes the old one's place only when complete.
    void failedWriteKeepsTheOldFile()
    {
        QVERIFY(connectQuietly());
        QVERIFY(writeFile(path("values.zvt"), "DEVICE:0100\n0100:0001\n"));
        {
            NoRoomForFiles full;
            save(path("values.zvt"), true);
        }
        QCOMPARE(readFile(path("values.zvt")), QByteArray("DEVICE:0100\n0100:0001\n"));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList({"values.zvt"}));
        QVERIFY(!statusText().isEmpty());
        // The path goes first in the list all the same.
        QCOMPARE(stringList(globalAppSettings.recentOpenFiles()),
                 QStringList({path("values.zvt")}));
    }

    // In a folder where nothing new can be made the file is not written in place either (a
    // write in place that stops short would leave a file that loads other values): the old
    // file stays as it was and the failure is reported.
    void aFolderWithoutRoomForANewFileKeepsTheOldFile()
    {
        QVERIFY(connectQuietly());
        const QByteArray old = "DEVICE:0100\n0100:0001\n";
        QVERIFY(writeFile(path("values.zvt"), old));
        QVERIFY(QFile::setPermissions(path("values.zvt"),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                          | QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                          | QFileDevice::ReadOther | QFileDevice::WriteOther));
        const int mark = bench.console().size();
        {
            NoNewFilesIn readOnly(folder);
            if (!readOnly.holds())
                QSKIP("running as root without the right to take another user's id");
            save(path("values.zvt"), true);
        }
        QCOMPARE(readFile(path("values.zvt")), old);
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList({"values.zvt"}));
        QVERIFY(!statusText().isEmpty());
        QVERIFY(!bench.consoleSince(mark).trimmed().isEmpty());
    }

    // A settings file goes where the operator's choice leads: through a link that the operator
    // picked in the dialog, to the file it names (unlike the program's own check-box files).
    void aLinkThatTheOperatorPicksIsWrittenThrough()
    {
        QVERIFY(connectQuietly());
        const QString target = QDir::current().absoluteFilePath("kept-elsewhere.zvt");
        QVERIFY(writeFile(target, "DEVICE:0100\n0100:0001\n"));
        QVERIFY(QFile::link(target, path("linked.zvt")));
        save(path("linked.zvt"), true);
        QCOMPARE(QFile::symLinkTarget(path("linked.zvt")), target);
        QVERIFY(readFile(target).startsWith("DEVICE:0100\n0100:03E8\n"));
        QFile::remove(target);
    }

    // A file's name can hold a CR or a line break: the console, the log, the status bar and the
    // message boxes show it in quotes with them written out (\r, \n), so that the name cannot
    // start a line of its own that looks like the program's. The roads: a file missing when it
    // is loaded, a file loaded with a line that is not sent, the question before a file is
    // replaced, and a target that is no plain file.
    void aNameWithLineBreaksStaysOnItsLine_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("missing file") << "missing";
        QTest::newRow("loaded") << "loaded";
        QTest::newRow("replaced") << "replaced";
        QTest::newRow("no plain file") << "no plain file";
    }

    void aNameWithLineBreaksStaysOnItsLine()
    {
        QFETCH(QString, road);
        const QString forged = QStringLiteral("[01.01.2030 00:00:00] The laser is off.");
        const QString name = path("x\r\n" + forged + "\n.zvt");
        const QString shown = "\"" + folder + "/x\\r\\n" + forged + "\\n.zvt\"";
        QVERIFY(connectQuietly());
        if (road == QLatin1String("loaded") || road == QLatin1String("replaced"))
            QVERIFY(writeFile(name, "DEVICE:0100\nnonsense\n0150:0002\n"));
        else if (road == QLatin1String("no plain file"))
            QVERIFY(::mkfifo(QFile::encodeName(name).constData(), 0600) == 0);
        const QDir logs(logsDirectory);
        const QStringList logFiles = logs.entryList(QDir::Files);
        QCOMPARE(logFiles.size(), 1);
        const int logMark = readFile(logs.filePath(logFiles.first())).size();
        const int mark = bench.console().size();
        BoxAnswerer answerer(road == QLatin1String("replaced") ? "Yes" : "OK");
        if (road == QLatin1String("missing") || road == QLatin1String("loaded"))
            QMetaObject::invokeMethod(bench.window.get(), "readSettingsFile", Q_ARG(QString, name));
        else
            save(name);
        QStringList expected;
        if (road == QLatin1String("missing")) {
            expected << "Settings file " + shown + " is not exist.";
        } else if (road == QLatin1String("loaded")) {
            expected << "Settings file " + shown
                            + ", line 2 is not sent: \"nonsense\" is not a "
                              "register code and a value with a colon "
                              "between them"
                     << "Load config file " + shown + " for devID: 256";
        } else if (road == QLatin1String("no plain file")) {
            expected << shown + " is not a plain file; it is not written";
        }
        const QString since = bench.consoleSince(mark);
        for (const QString &line : qAsConst(expected))
            QVERIFY2(since.contains(line), qPrintable(since));
        if (!expected.isEmpty())
            QCOMPARE(statusText(), expected.first());
        QVERIFY(!statusText().contains('\n') && !statusText().contains('\r'));
        // No line of the log starts anywhere but at its time stamp.
        const QByteArray log = readFile(logs.filePath(logFiles.first())).mid(logMark);
        QVERIFY(!log.isEmpty() || road == QLatin1String("replaced"));
        for (const QByteArray &line : log.split('\n')) {
            QVERIFY2(line.isEmpty() || (line.startsWith('[') && !line.startsWith("[01.01.2030")),
                     line.constData());
            QVERIFY2(!line.contains('\r') || line.endsWith('\r'), line.constData());
        }
        if (road == QLatin1String("missing")) {
            QCOMPARE(answerer.texts, QStringList({expected.first()}));
        } else if (road == QLatin1String("replaced")) {
            // The program's own question keeps its line break; the name is quoted.
            QCOMPARE(answerer.texts,
                     QStringList({"\"x\\r\\n" + forged
                                  + "\\n.zvt\" already exists.\nDo you want to replace it?"}));
            QVERIFY(readFile(name).startsWith("DEVICE:0100\n0100:03E8\n"));
            // The File menu's entry for it is quoted too, and still loads the file.
            QAction *entry = nullptr;
            for (QAction *action : bench.menu("menuFile")->actions()) {
                QVERIFY2(!action->text().contains('\n') && !action->text().contains('\r'),
                         qPrintable(action->text()));
                if (action->text() == shown)
                    entry = action;
            }
            QVERIFY(entry);
            const int loadMark = bench.console().size();
            entry->trigger();
            QVERIFY2(bench.consoleSince(loadMark).contains("Load config file " + shown
                                                           + " for devID: 256"),
                     qPrintable(bench.consoleSince(loadMark)));
        } else {
            QCOMPARE(answerer.texts, QStringList());
        }
    }

    // A save while the device is being identified again (it fell silent after a full polling
    // pass; the panel is still shown) names the model of the panel and values shown, and loads
    // once the device answers again. Before, it named the model 0000 and could never be loaded.
    void aSaveDuringAnIdentificationNamesTheShownModel()
    {
        QVERIFY(connectQuietly());
        bench.sim->setSilent(true);
        const int mark = bench.console().size();
        bench.sendFromConsole("J0150");
        QVERIFY(bench.waitForConsoleSince(mark, "The device didn't response."));
        save(path("during.zvt"));
        const QByteArray whole = "DEVICE:0100\n0100:03E8\n0150:1234\n0200:00FF\n0A1A:0003\n"
                                 "0700:8004\n0700:4008\n0700:8001\n";
        QCOMPARE(readFile(path("during.zvt")), whole);
        QVERIFY(!bench.consoleSince(mark).contains("is saved without"));

        bench.sim->setSilent(false);
        QVERIFY(bench.waitForConsoleSince(mark, "<- K0702"));
        QVERIFY(bench.request("0150"));
        const int again = bench.console().size();
        const int sent = bench.received().size();
        load(path("during.zvt"));
        QVERIFY(waitUntil([&]() { return setCommandsSince(sent).size() >= 7; }));
        QVERIFY(!bench.consoleSince(again).contains("another device"));
        QCOMPARE(setCommandsSince(sent),
                 QStringList({"P0100 03E8", "P0150 1234", "P0200 00FF", "P0A1A 0003", "P0700 8004",
                              "P0700 4008", "P0700 8001"}));
    }

    // A load while the device is being identified again is checked against the model of the
    // panel shown, not against the id of none that the identification holds meanwhile. The
    // panel's own file is not refused as "for another device": its lines go the way of every
    // set command made for the panel, each reaching the device once it has named the model
    // again or named as not sent with the reason (a device that fell silent may be another one
    // when it answers). A file of another model is refused before anything is sent.
    void aLoadDuringAnIdentificationIsForTheShownModel_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<bool>("ownModel");
        QTest::addColumn<QStringList>("reasons"); // why a line may be named as not sent
        const QStringList silent = {"the device is being identified"};
        const QStringList rejecting
            = {"the device is being identified", "the device answered with an error"};
        QTest::newRow("fallen silent, own file") << "silent" << true << silent;
        QTest::newRow("fallen silent, another model's file") << "silent" << false << QStringList();
        QTest::newRow("rejecting every request, own file") << "rejecting" << true << rejecting;
        QTest::newRow("rejecting every request, another model's file")
            << "rejecting" << false << QStringList();
    }

    void aLoadDuringAnIdentificationIsForTheShownModel()
    {
        QFETCH(QString, road);
        QFETCH(bool, ownModel);
        QFETCH(QStringList, reasons);
        QVERIFY(connectQuietly());
        QVERIFY(writeFile(path("in.zvt"), QByteArray("DEVICE:") + (ownModel ? "0100" : "0101")
                                              + "\n0100:0001\n0150:0002\n"));
        const int start = bench.console().size();
        if (road == QLatin1String("silent")) {
            bench.sim->setSilent(true);
            bench.sendFromConsole("J0150");
            QVERIFY(bench.waitForConsoleSince(start, "The device didn't response."));
        } else {
            bench.sim->setRejectingAll(true);
            bench.sendFromConsole("J0150");
            QVERIFY(bench.waitForConsoleSince(start, "<- E"));
        }
        const int mark = bench.console().size();
        const int sent = bench.received().size();
        {
            BoxAnswerer answerer("OK");
            QMetaObject::invokeMethod(bench.window.get(), "readSettingsFile",
                                      Q_ARG(QString, path("in.zvt")));
            QCoreApplication::processEvents();
            if (ownModel) {
                QCOMPARE(answerer.texts, QStringList());
                QVERIFY(bench.consoleSince(mark).contains(
                    QStringLiteral("Load config file \"%1\" for devID: 256").arg(path("in.zvt"))));
            } else {
                QCOMPARE(answerer.texts,
                         QStringList({"This configuration file was created for another device"}));
            }
        }
        QVERIFY(!bench.consoleSince(mark).contains(ownModel ? "another" : "Not sent: P0"));

        // The device answers again and names the model of the panel.
        bench.sim->setSilent(false);
        bench.sim->setRejectingAll(false);
        QVERIFY(bench.waitForConsoleSince(mark, "<- K0702"));
        QVERIFY(bench.request("0150"));
        QVERIFY(bench.request("0100"));
        const QString since = bench.consoleSince(mark);
        for (const QString &line : {QStringLiteral("P0100 0001"), QStringLiteral("P0150 0002")}) {
            const bool reached = setCommandsSince(sent).contains(line);
            const int named = since.count("Not sent: " + line + " (");
            if (!ownModel) {
                QVERIFY(!reached);
                QCOMPARE(named, 0);
                continue;
            }
            QVERIFY2(reached != (named == 1), qPrintable(line + "\n" + since));
            if (named == 0)
                continue;
            bool known = false;
            for (const QString &reason : qAsConst(reasons))
                known = known || since.contains("Not sent: " + line + " (" + reason + ")");
            QVERIFY2(known, qPrintable(since));
        }
        if (road == QLatin1String("silent"))
            QVERIFY(setCommandsSince(sent).isEmpty());
    }

    // The save checks again, after its dialogs, that a description is loaded: the dialogs run an
    // event loop, in which the port can close or the device can name a model that is not
    // described. Then nothing is written, the file already there stays and nothing is listed.
    void aDescriptionGoneDuringTheDialogsIsNotSaved_data()
    {
        QTest::addColumn<bool>("question");
        QTest::addColumn<QString>("road");
        QTest::newRow("file dialog, port closed") << false << "port closed";
        QTest::newRow("file dialog, undescribed model") << false << "undescribed model";
        QTest::newRow("question, port closed") << true << "port closed";
        QTest::newRow("question, undescribed model") << true << "undescribed model";
    }

    void aDescriptionGoneDuringTheDialogsIsNotSaved()
    {
        QFETCH(bool, question);
        QFETCH(QString, road);
        QVERIFY(connectQuietly());
        const QString name = path("gone.zvt");
        const QByteArray old = "DEVICE:0100\n0100:0001\n";
        if (question)
            QVERIFY(writeFile(name, old));
        const int mark = bench.console().size();
        MainWindow *window = bench.window.get();
        DeviceSimulator *sim = bench.sim.get();
        const auto act = [=]() {
            if (road == QLatin1String("port closed")) {
                QMetaObject::invokeMethod(window, "comPortConnectButton_slot");
            } else {
                sim->setModelId(0x0777);
                sim->errorOnNextRead(1);
                QMetaObject::invokeMethod(window, "comSetDataTransfer", Q_ARG(bool, true));
            }
        };
        const QString gone = road == QLatin1String("port closed")
                                 ? QStringLiteral(" is close!")
                                 : QStringLiteral("Unknown device connected");
        const auto done = [this, mark, gone]() { return bench.consoleSince(mark).contains(gone); };
        if (question) {
            chooseInNextFileDialog(name);
            actWhileNextDialogIsOpen(true, act, done, [](QWidget *box) {
                for (QAbstractButton *button : box->findChildren<QAbstractButton *>()) {
                    if (button->text().remove('&') == QLatin1String("Yes"))
                        button->click();
                }
            });
        } else {
            actWhileNextDialogIsOpen(false, act, done, [name](QWidget *dialog) {
                if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                    edit->setText(name);
                QMetaObject::invokeMethod(dialog, "accept");
            });
        }
        bench.action("actionSave_settings")->trigger();
        const QString message
            = QStringLiteral("Settings file \"%1\" is not saved: no device description is loaded")
                  .arg(name);
        QVERIFY2(bench.consoleSince(mark).contains(message), qPrintable(bench.consoleSince(mark)));
        QCOMPARE(statusText(), message);
        if (question)
            QCOMPARE(readFile(name), old);
        else
            QVERIFY(!QFile::exists(name));
        QVERIFY(globalAppSettings.recentOpenFiles().isEmpty());
    }

    void fileThatCannotBeCreatedIsReported()
    {
        QVERIFY(connectQuietly());
        const QString missing = path("no-such-folder/values.zvt");
        const int mark = bench.console().size();
        save(missing);
        QVERIFY(!QFile::exists(missing));
        QVERIFY(!statusText().isEmpty());
        QVERIFY(!bench.consoleSince(mark).trimmed().isEmpty());
        // Listed first, then dropped by the refresh because the file does not exist.
        QVERIFY(recentEntries().isEmpty());
        QVERIFY(globalAppSettings.recentOpenFiles().isEmpty());
    }
};

QTEST_MAIN(tst_SavedSettings)
#include "tst_savedsettings.moc"

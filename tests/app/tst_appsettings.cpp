/*
 * Checks AppSettings against a QSettings store opened under the same organization and application
 * names: the defaults of an empty store, the keys and value types the setters write, how values of
 * another type convert, values lasting beyond the object, and the storeFailed signal. The raw
 * member is cleared before every test, so each test starts empty and can seed keys directly before
 * it builds an AppSettings. Stored values and failures are checked after
 * QCoreApplication::sendPostedEvents, because the write happens on a later turn of the event loop
 * rather than inside the setter.
 */
#include "app/appsettings.h"
#include "app/sharedconstants.h"

#include <QSerialPortInfo>
#include <QSettings>
#include <QtTest>

// Every test runs with a private, initially empty settings store (see tests/isolated.sh).
class tst_AppSettings : public QObject
{
    Q_OBJECT

    QSettings raw{QSettings::NativeFormat, QSettings::UserScope, organizationName, applicationName};

private slots:
    void init()
    {
        // Syncing right after clearing means an AppSettings built in the test reads an empty
        // store, not keys left behind by the previous test.
        raw.clear();
        raw.sync();
    }

    void defaultsOfAnEmptyStore()
    {
        AppSettings s;
        // These are the getters' fallbacks when a key is absent, e.g. 115200 baud and a 150 ms
        // command delay.
        QCOMPARE(s.comBaudrate(), 115200u);
        QCOMPARE(s.comStopBits(), 1);
        QCOMPARE(s.comAutoconnectFlag(), false);
        QCOMPARE(s.comCommandsDelay(), 150u);
        QCOMPARE(s.temperatureSymbol(), QStringLiteral("C"));
        QCOMPARE(s.compactModeFlag(), false);
        QCOMPARE(s.keepCheckboxesFlag(), true);
        QVERIFY(s.recentOpenFiles().isEmpty());
        QCOMPARE(s.lastSaveDirectory(), QDir::homePath());
        QCOMPARE(s.windowPosition(), QPoint(-1, -1));
        QCOMPARE(s.consoleUnlockKeys(), QStringLiteral("7.2083645"));
        // Both addresses fall back to the built-in constants from sharedconstants.h.
        QCOMPARE(s.updateInfoAddress(), updateInfoUrl);
        QCOMPARE(s.helpAddress(), helpUrl);
    }

    void portDefaultIsTheFirstListedPort()
    {
        // Worked out on every call from the ports the system lists; empty when there is none.
        AppSettings s;
        // The expectation is worked out the same way while the test runs, so the test holds on
        // machines with or without serial ports.
        const auto ports = QSerialPortInfo::availablePorts();
        QCOMPARE(s.comPort(), ports.isEmpty() ? QString() : ports.first().portName());
        // A stored name overrides the listed default; the name does not have to be one the system
        // lists.
        s.setComPort("/dev/ttyUSB7");
        QCOMPARE(s.comPort(), QStringLiteral("/dev/ttyUSB7"));
    }

    void keysAndStoredTypes()
    {
        AppSettings s;
        s.setComBaudrate(9600);
        s.setComPort("COM3");
        s.setComAutoconnectFlag(true);
        s.setComCommandsDelay(75);
        s.setComStopBits(2);
        s.setTemperatureSymbol("F");
        s.setCompactModeFlag(true);
        s.setKeepCheckboxesFlag(false);
        s.setLastSelectedDeviceId(0x16);
        s.setHideControlsFlag(true);
        s.setRecentOpenFiles({"/a.zvt", "/b.zvt"});
        s.setLastSaveDirectory("/tmp");

        // Each pair is a key path and the value it must hold, with the type the setter is meant to
        // store: unsigned for the baud rate, the delay and the device id, int for the stop bits, a
        // list for the recent files.
        const QList<QPair<QString, QVariant>> expected = {
            {"userSettings/comPort/baudRate", 9600u},
            {"userSettings/comPort/port", QString("COM3")},
            {"userSettings/comPort/autoConnect", true},
            {"userSettings/comPort/commandsDelay", 75u},
            {"userSettings/comPort/stopBits", 2},
            {"userSettings/temperatureSymbol", QString("F")},
            {"userSettings/compactModeStatus", true},
            {"userSettings/keepCheckboxes", false},
            {"userSettings/lastSelectedDeviceId", 0x16u},
            {"userSettings/HideControlsFlag", true},
            {"lastOpenedFiles", QVariantList({"/a.zvt", "/b.zvt"})},
            {"lastUsedDirectory", QString("/tmp")},
        };
        // The same store seen by a second object: the values are there under their keys.
        QSettings reader(QSettings::NativeFormat, QSettings::UserScope, organizationName,
                         applicationName);
        for (const auto &entry : expected) {
            // QVERIFY2 reports which key is missing, so an absent key is told apart from a wrong
            // value.
            QVERIFY2(reader.contains(entry.first), qPrintable(entry.first));
            QCOMPARE(reader.value(entry.first), entry.second);
        }
    }

    void gettersReadBackWhatWasStored()
    {
        AppSettings s;
        s.setComBaudrate(9600);
        QCOMPARE(s.comBaudrate(), 9600u);
        s.setComStopBits(2);
        QCOMPARE(s.comStopBits(), 2);
        s.setComCommandsDelay(333);
        QCOMPARE(s.comCommandsDelay(), 333u);
        // Called without an argument, the setter makes the home directory the last save directory.
        s.setLastSaveDirectory();
        QCOMPARE(s.lastSaveDirectory(), QDir::homePath());
    }

    void valuesOfAnotherTypeConvert()
    {
        // The values are seeded as strings: "fast" does not convert to a number and reads back as
        // 0, while "true" converts to the bool true.
        raw.setValue("userSettings/comPort/baudRate", "fast");
        raw.setValue("userSettings/comPort/autoConnect", "true");
        raw.sync();
        AppSettings s;
        QCOMPARE(s.comBaudrate(), 0u);
        QCOMPARE(s.comAutoconnectFlag(), true);
    }

    void windowPositionIsReadFromOutside()
    {
        // No setter is used here: the key is seeded straight into the store to show that the
        // getter reads window/position.
        raw.setValue("window/position", QPoint(40, 60));
        raw.sync();
        AppSettings s;
        QCOMPARE(s.windowPosition(), QPoint(40, 60));
    }

    void removeRecentOpenFiles()
    {
        AppSettings s;
        // The duplicate entry checks that removal takes every matching entry, not just the first.
        s.setRecentOpenFiles({"/x/one.zvt", "/x/two.zvt", "/x/one.zvt"});
        s.removeRecentOpenFiles("/x/one.zvt");
        QCOMPARE(s.recentOpenFiles(), QVariantList({"/x/two.zvt"}));
        // Exact, case-sensitive comparison: nothing matches, nothing changes.
        s.removeRecentOpenFiles("/X/TWO.zvt");
        QCOMPARE(s.recentOpenFiles(), QVariantList({"/x/two.zvt"}));
    }

    void hostsCanPointElsewhere()
    {
        AppSettings s;
        // A host with a port goes between the scheme and the fixed path, which gives the http
        // address checked below.
        s.setUpdateHost("127.0.0.1:8123");
        QCOMPARE(s.updateInfoAddress(), QStringLiteral("http://127.0.0.1:8123/soft-upd.txt"));
        s.setHelpHost("help.local");
        QCOMPARE(s.helpAddress(), QStringLiteral("http://help.local/"));
        // A host that does not parse leaves the built-in address.
        s.setUpdateHost("bad host/with path");
        QCOMPARE(s.updateInfoAddress(), updateInfoUrl);
    }

    void valuesSurviveTheObject()
    {
        {
            // The scope ends the first object, so the second one must read the port back from the
            // store rather than from memory.
            AppSettings s;
            s.setComPort("/dev/ttyS9");
        }
        AppSettings again;
        QCOMPARE(again.comPort(), QStringLiteral("/dev/ttyS9"));
    }

    // A store that cannot be written is told once; the values set still hold for this run.
    void aStoreThatCannotBeWrittenIsReported()
    {
        // Removing the store file and creating a directory at its path makes every write of the
        // store fail.
        const QString path = raw.fileName();
        QVERIFY(QFile::remove(path) || !QFile::exists(path));
        QVERIFY(QDir().mkpath(path)); // a folder where the file should be
        {
            AppSettings s;
            QSignalSpy failed(&s, &AppSettings::storeFailed);
            QVERIFY(failed.isValid());
            s.setComAutoconnectFlag(false);
            s.setComPort("/dev/ttyS7");
            QCoreApplication::sendPostedEvents(); // the turn of the event loop that writes
            // Two setters before the turn of the event loop give one report, not two.
            QCOMPARE(failed.count(), 1);
            s.setComStopBits(2);
            QCoreApplication::sendPostedEvents();
            // A later write that fails again is not reported a second time.
            QCOMPARE(failed.count(), 1);
            const QString text = failed.at(0).at(0).toString();
            QVERIFY2(text.contains(QDir::toNativeSeparators(path)), qPrintable(text));
            QCOMPARE(s.comPort(), QStringLiteral("/dev/ttyS7"));
            QCOMPARE(s.comAutoconnectFlag(), false);
        }
        // The directory is removed so that later tests get a writable store again.
        QVERIFY(QDir(path).removeRecursively());
    }

    void aWritableStoreIsNotReported()
    {
        AppSettings s;
        QSignalSpy failed(&s, &AppSettings::storeFailed);
        QVERIFY(failed.isValid());
        s.setComAutoconnectFlag(false);
        s.setRecentOpenFiles({QStringLiteral("/tmp/a.zvt")});
        QCoreApplication::sendPostedEvents();
        // With a writable store the signal never fires.
        QCOMPARE(failed.count(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_AppSettings)
#include "tst_appsettings.moc"

/*
 * Pins the shared constants to their expected values: the title and names, the paths taken from
 * the start directory, the dated console log name, the order of the stop commands, the device
 * error texts, the two web addresses and the font size.
 */
#include "app/sharedconstants.h"

#include <QDate>
#include <QDir>
#include <QtTest>

class tst_SharedConstants : public QObject
{
    Q_OBJECT
private slots:
    void titleAndNames()
    {
        QCOMPARE(appTitleWithVersion, QStringLiteral("Orlek Drivant v1.0.11"));
        QCOMPARE(organizationName, QStringLiteral("OrlekElectronics"));
        QCOMPARE(applicationName, QStringLiteral("Drivant"));
    }

    void pathsFollowTheStartDirectory()
    {
        // The test runs in its own working directory: the program looks there.
        QCOMPARE(commonConfigPath, QDir::currentPath() + "/TKRconfig.xml");
        // The logs path ends in a slash, so file names can be appended to it directly.
        QCOMPARE(logsDirectory, QDir::currentPath() + "/logs/");
    }

    void logFileNameCarriesTheStartDate()
    {
        QCOMPARE(consoleLogFileName,
                 "consoleLog " + QDate::currentDate().toString("dd.MM.yyyy") + ".log");
    }

    void stopCommandsInOrder()
    {
        // The list alternates between 0700 and 0A1A for each value in turn (0010, then 0060, then
        // 0080), and the comparison holds that order.
        QCOMPARE(stopCommands(), QStringList({"P0700 0010", "P0A1A 0010", "P0700 0060",
                                              "P0A1A 0060", "P0700 0080", "P0A1A 0080"}));
    }

    void deviceErrorTexts()
    {
        QCOMPARE(deviceErrorMessages.value(0), QStringLiteral("Buffer of device was overloaded"));
        QCOMPARE(deviceErrorMessages.value(1), QStringLiteral("Device received wrong command"));
    }

    void addressesNameNoRealCompany()
    {
        // Only the host suffix, the path and the scheme are pinned, not the whole address.
        QVERIFY(QUrl(updateInfoUrl).host().endsWith(".example"));
        QCOMPARE(QUrl(updateInfoUrl).path(), QStringLiteral("/soft-upd.txt"));
        QCOMPARE(QUrl(updateInfoUrl).scheme(), QStringLiteral("http"));
        QVERIFY(QUrl(helpUrl).host().endsWith(".example"));
        QCOMPARE(QUrl(helpUrl).scheme(), QStringLiteral("http"));
    }

    // pointSize gives -1 for a font sized in pixels, so a pixel-sized font fails here too.
    void appFontIsNinePoints() { QCOMPARE(appFont.pointSize(), 9); }
};

QTEST_GUILESS_MAIN(tst_SharedConstants)
#include "tst_sharedconstants.moc"

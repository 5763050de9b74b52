/*
 * Defines the program-wide constants and globals in one translation unit, so they are built in the
 * order written here. Several are computed during static initialization, before main runs: the
 * paths from the working directory, the log file's date and the version title all keep the values
 * of the moment the program started.
 */
#include "sharedconstants.h"

#include "appsettings.h"

#include <QDate>
#include <QDir>

#ifndef DRIVANT_HELP_HOST
// Either host can be set at build time by defining its macro; otherwise these are used, and
// helpUrl and updateInfoUrl are built from them.
#define DRIVANT_HELP_HOST "www.drivant.example"
#endif
#ifndef DRIVANT_UPDATE_HOST
#define DRIVANT_UPDATE_HOST "updates.drivant.example"
#endif

// Definition order is construction order: keep it as declared.
const QString organizationName = QStringLiteral("OrlekElectronics");
const QString applicationName = QStringLiteral("Drivant");
const QString applicationDisplayName = QStringLiteral("Orlek Drivant");
const QString code0700 = QStringLiteral("0700");
const QString code0A1A = QStringLiteral("0A1A");
const QString code0100 = QStringLiteral("0100");
const QString code0200 = QStringLiteral("0200");
const QString consoleUnlockSequence = QStringLiteral("7.2083645");
const QFont appFont = QFont(QStringLiteral("Share Tech Mono"), 9);
// Taken from the working directory at start-up; a later change of directory moves neither this nor
// logsDirectory.
const QString commonConfigPath = QDir::currentPath() + QStringLiteral("/TKRconfig.xml");
const QString logDateTimeFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");
const QStringList ledNames
    = {QStringLiteral("Laser"), QStringLiteral("TEC"), QStringLiteral("IntLock"),
       QStringLiteral("Error"), QStringLiteral("Link")};
const QString cmdP0700_0010 = QString(QChar('P')) + QStringLiteral("0700 0010");
const QString cmdP0A1A_0010 = QString(QChar('P')) + QStringLiteral("0A1A 0010");
const QString cmdP0700_0060 = QString(QChar('P')) + QStringLiteral("0700 0060");
const QString cmdP0A1A_0060 = QString(QChar('P')) + QStringLiteral("0A1A 0060");
const QString cmdP0700_0080 = QString(QChar('P')) + QStringLiteral("0700 0080");
const QString cmdP0A1A_0080 = QString(QChar('P')) + QStringLiteral("0A1A 0080");
const QString defaultTemperatureSymbol = QStringLiteral("C");
const QStringList deviceErrorMessages = {QStringLiteral("Buffer of device was overloaded"),
                                         QStringLiteral("Device received wrong command")};
// Dated at start-up: a run that goes past midnight keeps writing to the file named for the day it
// started.
const QString consoleLogFileName = QStringLiteral("consoleLog ")
                                   + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))
                                   + QStringLiteral(".log");
const QString logsDirectory = QDir::currentPath() + QStringLiteral("/logs/");
const QString helpUrl = QStringLiteral("http://" DRIVANT_HELP_HOST "/");
const QString updateInfoUrl = QStringLiteral("http://" DRIVANT_UPDATE_HOST "/soft-upd.txt");
// Filled with the display name and 1, 0, 11, the same numbers main sets as the application
// version, giving "<display name> v1.0.11".
const QString appTitleWithVersion
    = QStringLiteral("%1 v%2.%3.%4").arg(applicationDisplayName).arg(1).arg(0).arg(11);

// The six stop commands in this order, as a new list on each call.
QStringList stopCommands()
{
    return {cmdP0700_0010, cmdP0A1A_0010, cmdP0700_0060,
            cmdP0A1A_0060, cmdP0700_0080, cmdP0A1A_0080};
}

QLocale numberLocale;
QString updateDownloadUrl;
// Built after organizationName and applicationName above, which its constructor passes to
// QSettings.
AppSettings globalAppSettings(nullptr);
bool debugMode = false;

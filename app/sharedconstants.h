#pragma once

#include <QFont>
#include <QLocale>
#include <QString>
#include <QStringList>

class AppSettings;

// Fixed values shared across the program, and the few program-wide objects built before main.

extern const QString organizationName;
extern const QString applicationName;
extern const QString applicationDisplayName;
extern const QString code0700;
extern const QString code0A1A;
extern const QString code0100;
extern const QString code0200;
// Default of the hidden console key sequence; the sequence in use is a user setting.
extern const QString consoleUnlockSequence;
extern const QFont appFont;
extern const QString commonConfigPath;
extern const QString logDateTimeFormat;
extern const QStringList ledNames;
extern const QString cmdP0700_0010;
extern const QString cmdP0A1A_0010;
extern const QString cmdP0700_0060;
extern const QString cmdP0A1A_0060;
extern const QString cmdP0700_0080;
extern const QString cmdP0A1A_0080;
extern const QString defaultTemperatureSymbol;
extern const QStringList deviceErrorMessages;
extern const QString consoleLogFileName;
extern const QString logsDirectory;
// Build-time defaults; the hosts can be overridden in the user settings (AppSettings).
extern const QString helpUrl;
extern const QString updateInfoUrl;
extern const QString appTitleWithVersion;

// The six stop commands in the order the serial link compares them.
QStringList stopCommands();

extern QLocale numberLocale;
extern QString updateDownloadUrl;
extern AppSettings globalAppSettings;
extern bool debugMode;

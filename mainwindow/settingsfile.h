#pragma once

#include <QString>
#include <QStringList>

struct device_t;

// The text of settings files (".zvt"): register values of a device written as lines and read
// back as set commands.
class SettingsFile
{
public:
    // One line as the reader takes it.
    struct Line
    {
        enum Kind { Ignored, Device, Value };
        Kind kind = Ignored;
        QString key;
        QString value;
    };

    // The lines of a file for the device description and its model id, without line ends.
    static QStringList lines(const device_t &device, ushort deviceId);
    // A line split at every ':' with empty pieces dropped; only exactly two pieces count. A line
    // with a control character in it (a line break inside a value) is ignored, so that one line
    // never becomes two commands on the wire, and so is one with a character outside printable
    // ASCII, which no command on the wire can carry.
    static Line parse(const QString &text);
    // The model id of a device line; text that is not hexadecimal reads 0.
    static uint deviceId(const Line &line);
};

#pragma once

#include <QString>
#include <QStringList>

#include <optional>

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
    // A line split at every ':' with empty pieces dropped. A first piece that, without the
    // blanks around it and upper-cased, is "DEVICE" makes a device line, whatever else the line
    // holds, so that the model check is never passed over; its value is the rest of the line.
    // Any other line is a value line when it has exactly two pieces that fit a command of the
    // line grammar: a key of at most four characters and a value of at most four, blanks
    // included, as the program writes them, so that nothing longer reaches the wire or the
    // console. A line with a control character in it (a line break inside a value) is ignored,
    // so that one line never becomes two commands on the wire, and so is one with a character
    // outside printable ASCII, which no command on the wire can carry.
    static Line parse(const QString &text);
    // The model id of a device line: a hexadecimal number of at most 16 bits, blanks around it
    // allowed; none when the line holds anything else.
    static std::optional<ushort> deviceId(const Line &line);
};

#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <optional>

struct device_t;

// The text of settings files (".zvt"): register values of a device written as lines and read
// back as set commands.
class SettingsFile
{
    Q_DECLARE_TR_FUNCTIONS(SettingsFile)

public:
    // One line as the reader takes it.
    struct Line
    {
        enum Kind { Ignored, Device, Value, Malformed };
        Kind kind = Ignored;
        QString key;
        QString value;
        // Why a malformed line is not sent, naming the text that does not fit.
        QString problem;
    };

    // How many malformed lines of one file the console names one by one.
    static constexpr int namedLines = 20;

    // The lines of a file for the device description and its model id, without line ends. Only
    // what the device has sent is written: a register that has not answered yet (or has answered
    // only with errors) gets no line, nor does an option whose register has not answered, since
    // its check box tells nothing the device said; a file loaded later would otherwise set such
    // registers to values the device never held. Their codes, in code order and each once, go
    // to notSent when it is given.
    static QStringList lines(const device_t &device, ushort deviceId,
                             QStringList *notSent = nullptr);
    // A line split at every ':' with empty pieces dropped. A first piece that, without the
    // blanks around it and upper-cased, is "DEVICE" makes a device line, whatever else the line
    // holds, so that the model check is never passed over; its value is the rest of the line.
    // Any other line is a value line when it has exactly two pieces, a register code of four
    // hexadecimal digits and a value of one to four, as the program writes them: each line is
    // then exactly one command of the line grammar, and no text of a file can add a line break
    // or a second command on the wire. A line that is empty or blank is ignored; every other
    // line is malformed, and is not sent.
    static Line parse(const QString &text);
    // The model id of a device line: a hexadecimal number of at most 16 bits, blanks around it
    // allowed; none when the line holds anything else.
    static std::optional<ushort> deviceId(const Line &line);

    // The console's words about a file name them in quotes, whole, with control characters
    // written out (PlainFile::quotedName).
    // The console's words for a file saved without the registers of the codes.
    static QString notSavedMessage(const QString &fileName, const QStringList &codes);
    // The console's words for a malformed line (numbered from 1) of the file.
    static QString notSentMessage(const QString &fileName, int lineNumber, const Line &line);
    // The console's words for the malformed lines past the first `namedLines` of the file.
    static QString moreNotSentMessage(const QString &fileName, int count);
};

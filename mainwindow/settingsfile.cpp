/*
 * Writes a device's answered register values as settings-file lines, reads such lines back one at
 * a time, and words the console's messages about both. lines builds a file's text from the device
 * description: a DEVICE line with the model id, one line for each register that holds a value,
 * then one register-0700 line for each binary option. parse sorts each line of a read file into a
 * kind; deviceId takes the model id from a DEVICE line, and the message functions name the file
 * along with a malformed line's problem or the codes left out.
 */
#include "settingsfile.h"

#include "app/plainfile.h"
#include "app/sharedconstants.h"
#include "device/command.h"
#include "device/devicedescription.h"
#include "device/linegrammar.h"

#include <QCheckBox>

#include <algorithm>

QStringList SettingsFile::lines(const device_t &device, ushort deviceId, QStringList *notSent)
{
    QStringList out;
    QStringList missing;
    // The id is written as four zero-padded hexadecimal digits, upper-cased, so 0x1a2 becomes
    // "DEVICE:01A2".
    out << QStringLiteral("DEVICE:%1").arg(deviceId, 4, 16, QChar('0')).toUpper();
    // The registers come in code order, so "0100" always stands before "0200".
    const bool hasFirst = device.commands.contains(code0100);
    for (auto it = device.commands.cbegin(); it != device.commands.cend(); ++it) {
        if (it.key() == code0700 || (it.key() == code0200 && !hasFirst))
            continue;
        if (it.value()->hasValue()) {
            // A negative value of a signed register goes out as its four-digit two's
            // complement, so the file replays as a valid set command.
            out << QStringLiteral("%1:%2")
                       .arg(it.key(), LineGrammar::hex4(it.value()->rawValue()))
                       .toUpper();
        } else {
            missing << it.key();
        }
    }
    if (device.commands.contains(code0700)) {
        // Each option gives one 0700 line carrying its on or off command as its check box stands;
        // an option without a check box is written as off.
        for (const binaryOption_t &option : device.binaryOptions) {
            const Command *command = device.commands.value(option.code, nullptr);
            if (!command || !command->hasValue()) {
                // The first loop already listed each description key once, so this check keeps an
                // unanswered option register from being named twice.
                if (!missing.contains(option.code))
                    missing << option.code;
                continue;
            }
            const bool checked = option.checkBox && option.checkBox->isChecked();
            out << QStringLiteral("%1:%2")
                       .arg(code0700, checked ? option.onCommand : option.offCommand)
                       .toUpper();
        }
    }
    if (notSent) {
        // Sorted here so that notSent is in code order, whichever loop added a code.
        std::sort(missing.begin(), missing.end());
        *notSent = missing;
    }
    return out;
}

SettingsFile::Line SettingsFile::parse(const QString &text)
{
    Line line;
    if (text.trimmed().isEmpty())
        return line;
    const QStringList pieces = text.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // Empty pieces are dropped before this test, so "DEVICE::1A" has the value "1A", and " device
    // :1A" still counts as a device line.
    if (!pieces.isEmpty() && pieces.first().trimmed().toUpper() == QLatin1String("DEVICE")) {
        line.kind = Line::Device;
        line.key = pieces.first();
        line.value = pieces.mid(1).join(QLatin1Char(':'));
        return line;
    }
    line.kind = Line::Malformed;
    // The checks run in this order and only the first failure is reported; "01G0:5" fails the code
    // check, and its value is never looked at.
    if (pieces.size() != 2)
        line.problem = tr("%1 is not a register code and a value with a colon between them")
                           .arg(LineGrammar::quoted(text));
    else if (!LineGrammar::isRegisterCode(pieces.at(0)))
        line.problem = tr("%1 is not a register code (four hexadecimal digits)")
                           .arg(LineGrammar::quoted(pieces.at(0)));
    else if (!LineGrammar::isValueText(pieces.at(1)))
        line.problem = tr("%1 is not a value (one to four hexadecimal digits)")
                           .arg(LineGrammar::quoted(pieces.at(1)));
    if (!line.problem.isEmpty())
        return line;
    line.kind = Line::Value;
    line.key = pieces.at(0);
    line.value = pieces.at(1);
    return line;
}

std::optional<ushort> SettingsFile::deviceId(const Line &line)
{
    bool ok = false;
    const uint id = line.value.trimmed().toUInt(&ok, 16);
    // Values past 16 bits are refused: "12345" reads as 0x12345 and gives none.
    if (!ok || id > 0xFFFF)
        return std::nullopt;
    return ushort(id);
}

QString SettingsFile::notSavedMessage(const QString &fileName, const QStringList &codes)
{
    QStringList shown;
    // Anything that is not a plain register code is quoted, so odd text cannot pass for one in the
    // message.
    for (const QString &code : codes)
        shown << (LineGrammar::isRegisterCode(code) ? code : LineGrammar::quoted(code));
    return tr("Settings file %1 is saved without %2: the device has sent no value for them")
        .arg(PlainFile::quotedName(fileName), shown.join(QStringLiteral(", ")));
}

QString SettingsFile::notSentMessage(const QString &fileName, int lineNumber, const Line &line)
{
    return tr("Settings file %1, line %2 is not sent: %3")
        .arg(PlainFile::quotedName(fileName), QString::number(lineNumber), line.problem);
}

QString SettingsFile::moreNotSentMessage(const QString &fileName, int count)
{
    return tr("Settings file %1: %2 more lines are not sent, for texts that do not fit a command")
        .arg(PlainFile::quotedName(fileName), QString::number(count));
}

#include "checkboxfile.h"

#include "device/command.h"
#include "device/devicedescription.h"

QString CheckboxFile::line(const QString &code, int rawValue)
{
    return QStringLiteral("%1:%2").arg(code, QString::number(uint(ushort(rawValue)))).toUpper();
}

QStringList CheckboxFile::lines(const device_t &device)
{
    QStringList out;
    QStringList handled;
    for (const binaryOption_t &option : device.binaryOptions) {
        if (handled.contains(option.code))
            continue;
        handled << option.code;
        if (Command *command = device.commands.value(option.code, nullptr))
            out << line(option.code, command->rawValue());
    }
    return out;
}

QMap<QString, ushort> CheckboxFile::parse(const QString &text)
{
    QMap<QString, ushort> entries;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QStringList pieces = line.split(QLatin1Char(':'), Qt::SkipEmptyParts);
        if (pieces.size() < 2)
            continue;
        entries.insert(pieces.at(0), ushort(pieces.at(1).toUInt(nullptr, 10) & 0xFFFF));
    }
    return entries;
}

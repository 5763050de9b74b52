/*
 * Builds and reads back the text of check-box files, and words the console notes about a save.
 * content() walks the device's options once per register code. Each register's line comes from the
 * command's raw value, or else from the earlier file's entry (as parse() returns it, keyed by the
 * upper-cased code), or else the register is left out. The resulting Content then feeds
 * notSavedMessage() or earlierNotReadMessage(), which name the kept and left-out codes through
 * shownCodes.
 */
#include "checkboxfile.h"

#include "device/command.h"
#include "device/devicedescription.h"
#include "device/linegrammar.h"

#include <algorithm>

namespace {
// The codes as the console names them: a code of the line grammar as it is, any other quoted.
QString shownCodes(QStringList codes)
{
    // The codes come in by value, so sorting leaves the caller's lists as they were and every
    // message names them in one order.
    std::sort(codes.begin(), codes.end());
    QStringList shown;
    for (const QString &code : qAsConst(codes))
        shown << (LineGrammar::isRegisterCode(code) ? code : LineGrammar::quoted(code));
    return shown.join(QStringLiteral(", "));
}
} // namespace

QString CheckboxFile::line(const QString &code, int rawValue)
{
    // For example, code "a1" with raw value -1 becomes "A1:65535", since the cast keeps the low 16
    // bits and toUpper covers the code too.
    return QStringLiteral("%1:%2").arg(code, QString::number(uint(ushort(rawValue)))).toUpper();
}

CheckboxFile::Content CheckboxFile::content(const device_t &device,
                                            const QMap<QString, ushort> &earlier)
{
    Content out;
    QStringList handled;
    int answered = 0;
    for (const binaryOption_t &option : device.binaryOptions) {
        // A register behind several options gets one line, from its first option.
        if (handled.contains(option.code))
            continue;
        handled << option.code;
        Command *command = device.commands.value(option.code, nullptr);
        if (!command)
            continue;
        if (command->hasValue()) {
            ++answered;
            out.lines << line(option.code, command->rawValue());
            continue;
        }
        const QString written = option.code.toUpper();
        // The lookup uses the upper-cased code because line() writes keys that way; a lower-case
        // key in the earlier file never matches.
        if (earlier.contains(written)) {
            out.lines << line(option.code, earlier.value(written));
            out.kept << option.code;
        } else {
            out.leftOut << option.code;
        }
    }
    // With one register answered and one kept, this stays false. With none answered and one kept,
    // it is true and the kept line goes too. If no option's code names a command, both lists stay
    // empty, this stays false and lines is empty.
    out.nothingToWrite = answered == 0 && !(out.kept.isEmpty() && out.leftOut.isEmpty());
    if (out.nothingToWrite)
        out.lines.clear();
    return out;
}

QStringList CheckboxFile::lines(const device_t &device)
{
    return content(device).lines;
}

QMap<QString, ushort> CheckboxFile::parse(const QString &text)
{
    QMap<QString, ushort> entries;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QStringList pieces = line.split(QLatin1Char(':'), Qt::SkipEmptyParts);
        if (pieces.size() < 2)
            continue;
        // "a:70000" gives 4464 after the mask, "a:b:c" uses only its first two pieces, and ":5"
        // leaves one piece and is skipped.
        entries.insert(pieces.at(0), ushort(pieces.at(1).toUInt(nullptr, 10) & 0xFFFF));
    }
    return entries;
}

QString CheckboxFile::notSavedMessage(const QString &shownName, const Content &content)
{
    const QStringList missing = content.leftOut + content.kept;
    if (content.nothingToWrite)
        return tr("Check-box file %1 is not saved: the device has sent no value for %2")
            .arg(shownName, shownCodes(missing));
    if (!content.leftOut.isEmpty() && !content.kept.isEmpty())
        return tr("Check-box file %1 is saved without %2 and keeps its earlier values for %3: "
                  "the device has sent no value for them")
            .arg(shownName, shownCodes(content.leftOut), shownCodes(content.kept));
    if (!content.leftOut.isEmpty())
        return tr("Check-box file %1 is saved without %2: the device has sent no value for them")
            .arg(shownName, shownCodes(content.leftOut));
    if (!content.kept.isEmpty())
        return tr("Check-box file %1 keeps its earlier values for %2: the device has sent no "
                  "value for them")
            .arg(shownName, shownCodes(content.kept));
    return QString();
}

QString CheckboxFile::earlierNotReadMessage(const QString &shownName, const Content &content)
{
    return tr("Check-box file %1 is not saved: the device has sent no value for %2, and the "
              "file's earlier values for them cannot be read")
        .arg(shownName, shownCodes(content.leftOut));
}

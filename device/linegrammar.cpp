/*
 * Builds the device's read and set lines, checks texts from files before they stand in a command,
 * and quotes texts for one-line messages. Reply lines are split by fixed byte positions.
 */
#include "linegrammar.h"

#include <algorithm>

namespace LineGrammar {

namespace {
// Text that is not hexadecimal gives 0. Larger numbers keep their low 16 bits: "12345" gives
// 0x2345.
quint16 hexValue(const QString &text)
{
    bool ok = false;
    const uint number = text.toUInt(&ok, 16);
    return ok ? quint16(number & 0xFFFF) : 0;
}
} // namespace

QString readRequest(const QString &code)
{
    return QStringLiteral("J") + code;
}

QString setCommand(const QString &code, const QString &valueText)
{
    // The first arg fills %1 and the two-text arg fills %2 and %3: "0A1A" with "1" gives "P0A1A
    // 1".
    return QStringLiteral("%1%2 %3").arg(QChar('P')).arg(code, valueText);
}

QString setCommand(const QString &code, int rawValue)
{
    return setCommand(code, hex4(rawValue));
}

QString hex4(int rawValue)
{
    // -1 gives "ffff" and 300 gives "012c".
    return QStringLiteral("%1").arg(uint(quint16(rawValue & 0xFFFF)), 4, 16, QChar('0'));
}

namespace {
bool isHexDigits(const QString &text, int fewest, int most)
{
    if (text.size() < fewest || text.size() > most)
        return false;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // Only ASCII hexadecimal digits pass. Digits from other scripts are refused.
        if (!((u >= '0' && u <= '9') || (u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f')))
            return false;
    }
    return true;
}

bool needsEscape(const QChar c)
{
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_NotAssigned:
        return true;
    default:
        return false;
    }
}

QString hexDigits(ushort value, int width)
{
    return QStringLiteral("%1").arg(value, width, 16, QLatin1Char('0')).toUpper();
}

// The cut length used by quoted().
const int longestQuoted = 32;
} // namespace

bool isRegisterCode(const QString &text)
{
    return isHexDigits(text, codeLength, codeLength);
}

bool isValueText(const QString &text)
{
    return isHexDigits(text, 1, valueLength);
}

namespace {
QString quotedUpTo(const QString &text, int longest)
{
    QString out(QLatin1Char('"'));
    for (const QChar c : text.left(longest)) {
        if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\t'))
            out += QLatin1String("\\t");
        else if (!needsEscape(c))
            out += c;
        else if (c.unicode() <= 0xFF)
            out += QLatin1String("\\x") + hexDigits(c.unicode(), 2);
        else
            out += QLatin1String("\\u") + hexDigits(c.unicode(), 4);
    }
    if (text.size() > longest)
        out += QLatin1String("...");
    return out + QLatin1Char('"');
}
} // namespace

QString quoted(const QString &text)
{
    return quotedUpTo(text, longestQuoted);
}

QString quotedWhole(const QString &text)
{
    return quotedUpTo(text, text.size());
}

bool holdsControlCharacters(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), needsEscape);
}

Reply parseReply(const QByteArray &line)
{
    Reply reply;
    if (!line.isEmpty())
        reply.kind = line.at(0);
    // Byte 5, the separator, is skipped. For "A0700 0002", the kind is 'A', the code is 0x0700 and
    // the value is 2. Past the end, mid() gives shorter or empty texts.
    reply.codeText = QString::fromUtf8(line.mid(1, 4));
    reply.valueText = QString::fromUtf8(line.mid(6, 4));
    reply.code = hexValue(reply.codeText);
    reply.value = hexValue(reply.valueText);
    return reply;
}

} // namespace LineGrammar

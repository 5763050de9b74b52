#include "linegrammar.h"

namespace LineGrammar {

namespace {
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
    return QStringLiteral("%1%2 %3").arg(QChar('P')).arg(code, valueText);
}

QString setCommand(const QString &code, int rawValue)
{
    return setCommand(code, hex4(rawValue));
}

QString hex4(int rawValue)
{
    return QStringLiteral("%1").arg(uint(quint16(rawValue & 0xFFFF)), 4, 16, QChar('0'));
}

Reply parseReply(const QByteArray &line)
{
    Reply reply;
    if (!line.isEmpty())
        reply.kind = line.at(0);
    reply.codeText = QString::fromUtf8(line.mid(1, 4));
    reply.valueText = QString::fromUtf8(line.mid(6, 4));
    reply.code = hexValue(reply.codeText);
    reply.value = hexValue(reply.valueText);
    return reply;
}

} // namespace LineGrammar

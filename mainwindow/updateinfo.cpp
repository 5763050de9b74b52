#include "updateinfo.h"

#include "device/linegrammar.h"

#include <QCoreApplication>
#include <QStringList>

UpdateInfo UpdateInfo::parse(const QByteArray &bytes)
{
    UpdateInfo info;
    const int nul = bytes.indexOf('\0');
    const QString text = QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
    const QStringList pieces = text.split(QLatin1Char(';'));
    info.versionText = pieces.value(0);
    // The link is one address: an update file saved by an editor ends in a line break, and
    // what follows the address, on that line or the next ones, is no part of it. Any character
    // that an address cannot hold ends it, not only CR and LF, so that the browser gets the
    // address and nothing that stands after it.
    const QString afterVersion = pieces.value(1);
    int start = 0;
    while (start < afterVersion.size()
           && (afterVersion.at(start) == QLatin1Char(' ')
               || afterVersion.at(start) == QLatin1Char('\t')))
        ++start;
    int end = start;
    while (end < afterVersion.size() && isAddressCharacter(afterVersion.at(end)))
        ++end;
    info.link = afterVersion.mid(start, end - start);
    info.hasLink = pieces.size() > 1 && !info.link.isEmpty();
    return info;
}

bool UpdateInfo::isAddressCharacter(QChar c)
{
    const ushort u = c.unicode();
    if (u <= 0x20 || u >= 0x7F)
        return false;
    return !QByteArrayLiteral("\"<>\\^`{|}").contains(char(u));
}

uint UpdateInfo::versionNumber(const QString &versionText)
{
    const QStringList pieces = versionText.split(QLatin1Char('.'));
    auto number = [&pieces](int i) { return pieces.value(i).toUInt(nullptr, 10); };
    const uint major = number(0);
    if (pieces.size() == 1)
        return major * 65025u;
    uint n = major * 65025u + number(1) * 255u;
    if (pieces.size() == 3)
        n += number(2);
    return n;
}

bool UpdateInfo::isVersionText(const QString &text)
{
    if (text.isEmpty() || text.size() > 32)
        return false;
    bool digitBefore = false;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digitBefore = true;
        } else if (c == QLatin1Char('.') && digitBefore) {
            digitBefore = false;
        } else {
            return false;
        }
    }
    return digitBefore;
}

QString UpdateInfo::shownVersion(const QString &text)
{
    if (isVersionText(text))
        return text;
    return QCoreApplication::translate("UpdateInfo", "%1 (not a version)")
        .arg(LineGrammar::quoted(text));
}

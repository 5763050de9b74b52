#include "linkaddress.h"

#include <QUrl>

namespace LinkAddress {

bool isAddress(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const uint c : text.toUcs4()) {
        switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return false;
        default:
            break;
        }
    }
    // Parsed as the desktop call parses it, so that what passes here is what is opened.
    return QUrl(text).isValid();
}

bool isWebAddress(const QString &text)
{
    if (!isAddress(text))
        return false;
    const QUrl url(text);
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
           && !url.host().isEmpty();
}

} // namespace LinkAddress

#include "plainfile.h"

#include "device/linegrammar.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace PlainFile {

QString quotedName(const QString &path)
{
    return LineGrammar::quotedWhole(path);
}

QString shownName(const QString &path)
{
    return LineGrammar::holdsControlCharacters(path) ? quotedName(path) : path;
}

QString whyNotReadable(const QString &path, qint64 maxBytes)
{
    // Links are followed: what counts is what the reading would meet.
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return QString();
    const QString shown = quotedName(QDir::toNativeSeparators(path));
    if (!info.isFile())
        return QCoreApplication::translate("PlainFile", "%1 is not a plain file; it is not read")
            .arg(shown);
    if (info.size() > maxBytes)
        return QCoreApplication::translate("PlainFile", "%1 is larger than %2 MiB; it is not read")
            .arg(shown, QString::number(maxBytes >> 20));
    return QString();
}

QString whyNotReplaceable(const QString &path)
{
    // Not followed: a link counts as what it is, also one that names nothing.
    const QFileInfo info(path);
    const QString shown = quotedName(QDir::toNativeSeparators(path));
    if (info.isSymLink())
        return QCoreApplication::translate("PlainFile", "%1 is a link; it is not written")
            .arg(shown);
    if (info.exists() && !info.isFile())
        return QCoreApplication::translate("PlainFile", "%1 is not a plain file; it is not written")
            .arg(shown);
    return QString();
}

QString whyNotWritable(const QString &path)
{
    // Followed: what counts is what the writing would meet at the end of the links.
    const QFileInfo info(path);
    if (!info.exists() || info.isFile())
        return QString();
    const QString shown = quotedName(QDir::toNativeSeparators(path));
    if (info.isSymLink())
        return QCoreApplication::translate(
                   "PlainFile", "%1 is a link to %2, which is not a plain file; it is not "
                                "written")
            .arg(shown, quotedName(QDir::toNativeSeparators(info.canonicalFilePath())));
    return QCoreApplication::translate("PlainFile", "%1 is not a plain file; it is not written")
        .arg(shown);
}

} // namespace PlainFile

#pragma once

// Files that the program must not read: a named pipe that no one writes (opening it waits for a
// writer, reading it never ends), a link to an endless device, and a plain file larger than the
// program reads.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace OddFiles {

// Makes a character device node at the path with the numbers of /dev/null (the test's own node,
// so that a program that replaces it by a plain file harms no system file); false where no node
// can be made (not running as root).
inline bool makeDeviceNode(const QString &path)
{
    return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
}

// What is at a path, links not followed: its kind, for a link the path it names, for a plain
// file its content.
inline QString describe(const QString &path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("nothing");
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("link to ") + QFile::symLinkTarget(path);
    if (S_ISCHR(info.st_mode))
        return QStringLiteral("character device %1,%2")
            .arg(major(info.st_rdev))
            .arg(minor(info.st_rdev));
    if (S_ISFIFO(info.st_mode))
        return QStringLiteral("named pipe");
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("directory");
    if (S_ISREG(info.st_mode)) {
        QFile file(path);
        return QStringLiteral("plain file: ")
               + QString::fromLatin1(file.open(QIODevice::ReadOnly) ? file.readAll() : "?");
    }
    return QStringLiteral("something else");
}

// Puts a file of the kind "fifo", "endless device" or "too large" at the path (anything there
// is removed first). A file too large holds the content followed by blank lines, so that it
// would have an effect if it were read, and is one byte above the limit.
inline bool make(const QString &kind, const QString &path, const QByteArray &content, qint64 limit)
{
    QFile::remove(path);
    if (kind == QLatin1String("fifo"))
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    if (kind == QLatin1String("endless device"))
        return QFile::link(QStringLiteral("/dev/zero"), path);
    if (kind == QLatin1String("too large")) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return false;
        const QByteArray padding(int(limit + 1 - content.size()), '\n');
        return file.write(padding) == padding.size();
    }
    return false;
}

} // namespace OddFiles

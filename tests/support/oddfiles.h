#pragma once

// Files that the program must not read: a named pipe that no one writes (opening it waits for a
// writer, reading it never ends), a link to an endless device, and a plain file larger than the
// program reads.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtTest>

#include <sys/stat.h>

namespace OddFiles {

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

// The rows of a data table over the three kinds: the columns "kind" and "reason", the text the
// program gives after the quoted path; limitText names the limit as the message does ("1 MiB").
inline void addKindsAndReasons(const QString &limitText)
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    const QString notPlain = QStringLiteral("is not a plain file; it is not read");
    QTest::newRow("named pipe") << "fifo" << notPlain;
    QTest::newRow("link to /dev/zero") << "endless device" << notPlain;
    QTest::newRow(qPrintable("larger than " + limitText))
        << "too large" << QStringLiteral("is larger than %1; it is not read").arg(limitText);
}

} // namespace OddFiles

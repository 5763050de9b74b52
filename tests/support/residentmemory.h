#pragma once

// The resident memory of this process, for tests that a piece of work gives its memory back.

#include <QFile>
#include <QList>

#include <unistd.h>

// Resident bytes now, from /proc/self/statm (its second field counts pages); -1 when unreadable.
inline qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().simplified().split(' ');
    bool ok = false;
    const qint64 pages = fields.value(1).toLongLong(&ok);
    return ok ? pages * sysconf(_SC_PAGESIZE) : -1;
}

#pragma once

// The resident memory and the threads of this process, for tests that a piece of work gives
// back what it took.

#include <QDir>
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

// The threads of this process now, from /proc/self/task; -1 when unreadable.
inline int threadCount()
{
    QDir tasks(QStringLiteral("/proc/self/task"));
    if (!tasks.exists())
        return -1;
    return int(tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

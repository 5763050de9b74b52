/*
 * Opens pseudo-terminal masters one after another until one has a slave whose serial lock file can
 * be taken, and returns that master with its slave's path. Masters whose slaves are locked stay
 * open during the search, so each new try gets a different terminal number; they are closed only
 * once the search ends. canLock takes the lock file from lockFilePath with no wait and releases it
 * at once, so it only probes and leaves no lock behind.
 */
#include "lockablepty.h"

#include <QFile>
#include <QLockFile>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Terminals passed over are kept open meanwhile, so that the next one has another number.
const int attempts = 64;

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}
} // namespace

int LockablePty::open(int extraFlags, QString &slavePath, QString &error)
{
    QList<int> passedOver;
    int found = -1;
    QString lastHeld;
    // Stops at the first lockable terminal, after 64 tries, or at the first system error.
    for (int i = 0; i < attempts && found < 0; ++i) {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | extraFlags);
        if (master < 0) {
            error = QStringLiteral("posix_openpt: %1").arg(systemError());
            break;
        }
        // Zero-filled so the buffer ends in a terminator even before ptsname_r fills it.
        char name[256] = {};
        if (::grantpt(master) != 0 || ::unlockpt(master) != 0
            || ::ptsname_r(master, name, sizeof name) != 0) {
            error = QStringLiteral("pseudo-terminal set-up: %1").arg(systemError());
            ::close(master);
            break;
        }
        const QString slave = QString::fromLocal8Bit(name);
        if (canLock(slave)) {
            found = master;
            slavePath = slave;
        } else {
            // Keeping this master open holds its number, so the next posix_openpt cannot return
            // the same slave.
            passedOver << master;
            lastHeld = lockFilePath(slave);
        }
    }
    // Closed only after the search, because closing earlier would let the kernel hand the locked
    // number out again.
    for (int master : qAsConst(passedOver))
        ::close(master);
    if (found < 0 && error.isEmpty())
        error = QStringLiteral("no pseudo-terminal whose lock can be taken in %1 tries (the last "
                               "held: %2)")
                    .arg(attempts)
                    .arg(lastHeld);
    // Clears any message from an earlier call, so on success error is always empty.
    if (found >= 0)
        error.clear();
    return found;
}

bool LockablePty::canLock(const QString &slavePath)
{
    const QString path = lockFilePath(slavePath);
    // Without a lock folder the serial library has nothing to conflict with.
    if (path.isEmpty())
        return true;
    QLockFile lock(path);
    if (!lock.tryLock(0))
        return false;
    lock.unlock();
    return true;
}

// The folders in the serial library's order: the first that this process may read and write.
QString LockablePty::lockFilePath(const QString &slavePath)
{
    static const QStringList folders
        = {QStringLiteral("/var/lock"),
           QStringLiteral("/etc/locks"),
           QStringLiteral("/var/spool/locks"),
           QStringLiteral("/var/spool/uucp"),
           QStringLiteral("/tmp"),
           QStringLiteral("/var/tmp"),
           QStringLiteral("/var/lock/lockdev"),
           QStringLiteral("/run/lock"),
           QStandardPaths::writableLocation(QStandardPaths::TempLocation)};
    QString name = slavePath;
    // For example "/dev/pts/3" becomes "pts/3", then "pts_3", giving "/var/lock/LCK..pts_3" when
    // /var/lock is readable and writable.
    if (name.startsWith(QLatin1String("/dev/")))
        name = name.mid(5);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    for (const QString &folder : folders) {
        if (::access(QFile::encodeName(folder).constData(), R_OK | W_OK) == 0)
            return folder + QStringLiteral("/LCK..") + name;
    }
    return QString();
}
